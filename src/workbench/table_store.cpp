/*
 * Holds each version of an input table that was read or saved in versions_, keyed by table name
 * and the SHA-256 it was loaded with, and each version's parse in parsed_, both guarded by mutex_.
 * load_current hashes the folder's files and returns the digests a page works from. snapshot
 * fetches those held versions and applies the page's edits to private copies. parse turns a
 * snapshot into the tables a run reads, reusing cached parses of unedited tables. save, one at a
 * time under save_mutex_, writes the edited copies after checking that each file still has the
 * digest it was loaded with, then holds the new versions so the page's next request can name them.
 */
#include "workbench/table_store.hpp"

#include <algorithm>
#include <system_error>

#include "input/schema.hpp"
#include "formats/csv.hpp"
#include "formats/sha256.hpp"
#include "core/error.hpp"

namespace duv {
namespace {

namespace fs = std::filesystem;

// A name that is not an input table counts as not required, so parse treats it as optional.
bool required_table(std::string_view name) {
  for (const InputTableInfo& t : input_tables())
    if (t.name == name) return t.required;
  return false;
}

// e.row names a place in the copy as the earlier edits left it, not in the version the page was
// shown.
void apply(EditableCsv& csv, const TableEdit& e) {
  switch (e.kind) {
    case TableEdit::Kind::Set: csv.set_cell(e.row, e.column, e.value); break;
    case TableEdit::Kind::Append: csv.append_row(e.values); break;
    case TableEdit::Kind::Remove: csv.remove_row(e.row); break;
  }
}

}  // namespace

bool known_table(std::string_view name) {
  for (const InputTableInfo& t : input_tables())
    if (t.name == name) return true;
  return false;
}

TableStore::TableStore(fs::path folder) : folder_(std::move(folder)) {}

// A digest already held for this name changes nothing, so reloading an unchanged file does not
// push older versions out. With kVersionsKept 16, the 17th distinct digest evicts the first, and
// its cached parse goes with it.
void TableStore::keep(const std::string& name, std::shared_ptr<const EditableCsv> csv) {
  const std::string digest = csv->loaded_sha256();
  if (!versions_.emplace(std::pair{name, digest}, std::move(csv)).second) return;
  std::deque<std::string>& order = order_[name];
  order.push_back(digest);
  if (order.size() <= kVersionsKept) return;
  // The oldest goes: a page still showing it is asked to reload.
  versions_.erase({name, order.front()});
  parsed_.erase({name, order.front()});
  order.pop_front();
}

TableVersions TableStore::load_current() {
  TableVersions out;
  for (const InputTableInfo& t : input_tables()) {
    const std::string name(t.name);
    const fs::path file = folder_ / (name + ".csv");
    std::error_code ec;
    // An optional table whose file is absent is left out of the result; the error_code form does
    // not throw. A required table goes on to load even when absent, so the error comes from there.
    if (!t.required && !fs::exists(fs::symlink_status(file, ec))) continue;
    // When the file's current digest is already held, the held version is reused and the file is
    // not read again.
    const std::optional<std::string> digest = file_sha256(file);
    if (digest) {
      std::lock_guard lock(mutex_);
      if (versions_.count({name, *digest})) {
        out[name] = *digest;
        continue;
      }
    }
    // The file is read without the lock, so other requests are not held up meanwhile.
    auto csv = std::make_shared<const EditableCsv>(EditableCsv::load(file, name));
    std::lock_guard lock(mutex_);
    keep(name, csv);
    // The answer uses the digest of the bytes actually loaded, not the one hashed above, in case
    // the file changed in between.
    out[name] = csv->loaded_sha256();
  }
  return out;
}

std::shared_ptr<const EditableCsv> TableStore::held(const std::string& name,
                                                    const std::string& digest) const {
  // An unknown name throws a plain Error rather than VersionGone.
  if (!known_table(name)) throw Error("there is no input table named '" + name + "'");
  std::lock_guard lock(mutex_);
  const auto it = versions_.find({name, digest});
  if (it == versions_.end())
    throw VersionGone("the version of " + name + " this page was shown is no longer held by the "
                "server: reload the page (edits not saved are lost)");
  return it->second;
}

TableSnapshot TableStore::snapshot(const TableVersions& versions,
                                   const std::vector<TableEdit>& edits) const {
  TableSnapshot s;
  for (const auto& [name, digest] : versions) s.tables[name] = held(name, digest);
  // One copy per edited table, made on its first edit, so later edits of the same table see the
  // earlier ones while the held version stays as other pages see it.
  std::map<std::string, std::shared_ptr<EditableCsv>> copies;
  for (const TableEdit& e : edits) {
    auto it = copies.find(e.table);
    if (it == copies.end()) {
      const auto base = s.tables.find(e.table);
      if (base == s.tables.end())
        throw Error("an edit of " + e.table + ", whose version the page did not send");
      it = copies.emplace(e.table, std::make_shared<EditableCsv>(*base->second)).first;
    }
    apply(*it->second, e);
  }
  // edited lists only the tables that had at least one edit, in name order.
  for (auto& [name, csv] : copies) {
    s.tables[name] = csv;
    s.edited.push_back(name);
  }
  return s;
}

// Edited copies come with cache false: their loaded_sha256 still names the unedited version, so
// caching them under that key would hand their parse to requests for the original.
std::shared_ptr<const Table> TableStore::parsed(const EditableCsv& csv, bool cache) const {
  if (cache) {
    std::lock_guard lock(mutex_);
    const auto it = parsed_.find({csv.table_name(), csv.loaded_sha256()});
    if (it != parsed_.end()) return it->second;
  }
  const std::string text = csv.render();
  // Named as a run names what it reads: the file in messages about the
  // text, the table in those about its cells.
  Table t = parse_csv(text, csv.table_name() + ".csv");
  t.set_name(csv.table_name());
  // An uncached parse is labelled with the digest of the rendered text, so an edited copy gets a
  // digest of its own edited content.
  t.set_source_sha256(cache ? csv.loaded_sha256() : sha256_hex(text));
  auto out = std::make_shared<const Table>(std::move(t));
  if (cache) {
    std::lock_guard lock(mutex_);
    parsed_[{csv.table_name(), csv.loaded_sha256()}] = out;
  }
  return out;
}

ParsedTables TableStore::parse(const TableSnapshot& snapshot) const {
  ParsedTables p;
  auto table = [&](std::string_view name) -> std::optional<Table> {
    const auto it = snapshot.tables.find(std::string(name));
    if (it == snapshot.tables.end()) {
      if (required_table(name))
        throw Error("input file " + (folder_ / (std::string(name) + ".csv")).string() +
                    " is missing");
      return std::nullopt;
    }
    const bool edited = std::find(snapshot.edited.begin(), snapshot.edited.end(), it->first) !=
                        snapshot.edited.end();
    return *parsed(*it->second, !edited);
  };
  Inputs& in = p.inputs;
  // Each of the first five names of kInputTables fills the field at the same place in this array.
  Table* five[] = {&in.tbl_Analysis_Activity, &in.tbl_Analysis_Receptors,
                   &in.tbl_Default_Product_Models_SVOC, &in.tbl_Saved_Analyses,
                   &in.tbl_Analysis_Activity_InUse};
  for (std::size_t k = 0; k < 5; ++k) *five[k] = *table(kInputTables[k]);
  // Key columns are checked and analysis IDs indexed before the uncertainty check, which adds its
  // findings to p.notes.
  require_key_columns(in);
  index_analysis_ids(in);
  p.uncertainty.distributions = table(kDistributionsTable);
  p.uncertainty.correlations = table(kCorrelationsTable);
  check_uncertainty_tables(p.uncertainty, p.notes);
  p.assessments.assessments = table(kAssessmentsTable);
  p.assessments.reference_values = table(kReferenceValuesTable);
  for (const auto& t : {p.assessments.assessments, p.assessments.reference_values})
    if (t) require_columns(*t);
  return p;
}

TableVersions TableStore::save(const TableSnapshot& snapshot) {
  // One save at a time: two pages saving the same version at once must not
  // both pass the check below.
  std::lock_guard saving(save_mutex_);
  std::vector<EditableCsv> to_write;
  for (const std::string& name : snapshot.edited) {
    const EditableCsv& csv = *snapshot.tables.at(name);
    // A copy whose text is unchanged is neither checked nor written.
    if (!csv.changed()) continue;
    // A file that was deleted hashes to no value, which never equals a loaded digest, so its save
    // is refused too. Every file is checked before any is written.
    if (file_sha256(csv.file()) != csv.loaded_sha256())
      throw TableChanged("cannot save: " + name + " changed on disk since this page loaded it "
                  "(another page or program saved it); nothing was written. Your edits are "
                  "still here: reload in another tab to see the file's new state");
    // A copy is made because the snapshot's tables are const and save() changes the table's loaded
    // state.
    to_write.push_back(csv);
  }
  for (EditableCsv& csv : to_write) {
    csv.save();
    std::lock_guard lock(mutex_);
    keep(csv.table_name(), std::make_shared<const EditableCsv>(csv));
  }
  TableVersions out;
  // Tables not written keep their versions, and edited copies that were unchanged report their
  // base digest; the written ones are overridden on the next line.
  for (const auto& [name, csv] : snapshot.tables) out[name] = csv->loaded_sha256();
  for (const EditableCsv& csv : to_write) out[csv.table_name()] = csv.loaded_sha256();
  return out;
}

}  // namespace duv
