/*
 * Builds an Explanation of an analysis' doses from the models' traces and the results tables, then
 * renders it as aligned terminal text. explain first gathers the table cells the traces read, then
 * each model's shared and per-age-group steps. It then recomputes every cover dose with Traced
 * arithmetic from the all-models columns and throws duv::Error unless each sum equals the stored
 * cover value bit for bit. The text functions only format what explain produced.
 */
#include "results/explanation.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <map>

#include "core/number_text.hpp"

namespace duv {
namespace {

// Maps a model key to the short phrase shown beside its name; a key absent from kModelWords gives
// an empty phrase, and append_model then prints the name alone.
struct ModelWords {
  std::string_view key, what;
};
constexpr std::array<ModelWords, 14> kModelWords = {{
    {"P_INH_1_2", "product in the air breathed"},
    {"P_DER1", "product in the air taken up through the skin"},
    {"P_DER2a", "product film retained on the skin"},
    {"P_DER2b", "product permeating the skin during use"},
    {"P_DER3", "soil on the skin"},
    {"P_ING1", "product swallowed"},
    {"P_ING2", "soil of the yard swallowed"},
    {"A_INH1", "gas phase and particles breathed"},
    {"A_ING1", "inhaled particles swallowed"},
    {"A_ING2", "article mouthed"},
    {"A_ING3", "dust swallowed"},
    {"A_DER1", "gas phase taken up through the skin"},
    {"A_DER2", "article touched"},
    {"A_DER3", "dust on the skin"},
}};

std::string_view model_words(std::string_view key) {
  for (const ModelWords& w : kModelWords)
    if (w.key == key) return w.what;
  return {};
}

// A name as the workbook's all-models table writes it (P_INH_1_2 becomes
// P_INH_1 or P_INH_2).
std::string relabelled(std::string_view name, bool near_field) {
  // Runs a one-column table through relabel_inhalation so a name shown here is spelt as the
  // workbook's all-models table spells it; names without P_INH_1_2 come back unchanged.
  ResultTable one;
  one.col_names = {std::string(name)};
  relabel_inhalation(one, near_field);
  return one.col_names[0];
}

// Compares bit patterns rather than using ==, so 0.0 and -0.0 count as different and a NaN equals
// a NaN of the same bits; the recomputation must reproduce the stored double exactly.
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

ExplainedStep step_of(const std::string& name, std::string_view unit, const Traced& v,
                      std::string note = {}) {
  return {name, std::string(unit), v.names(), v.numbers(), number_text(v.value()),
          std::move(note)};
}

ExplainedStep step_of(const TraceStep& s) {
  return {s.name, s.unit, s.formula, s.numbers, number_text(s.value), s.note};
}

// The cover's number `expected` as `got` computes it, to the bit.
void require_same(const Traced& got, double expected, const std::string& what) {
  // A mismatch throws, so explain never returns an explanation whose final numbers differ from the
  // results.
  if (!same_bits(got.value(), expected))
    throw Error("the explanation of " + what + " gives " + number_text(got.value()) +
                " where the results hold " + number_text(expected) +
                "; the explanation is not the program's computation");
}

}  // namespace

std::optional<std::size_t> age_group_named(std::string_view name) {
  for (std::size_t g = 0; g < kAgeGroupCount; ++g)
    if (kAgeGroups[g] == name) return g;
  return std::nullopt;
}

std::string age_group_names() {
  // The first group gets no separator, the last " or " and the others ", ", giving "A, B or C" for
  // three groups.
  std::string s;
  for (std::size_t g = 0; g < kAgeGroupCount; ++g)
    s += std::string(g == 0 ? "" : g + 1 == kAgeGroupCount ? " or " : ", ") +
         std::string(kAgeGroups[g]);
  return s;
}

Explanation explain(const Analysis& an, const std::vector<ModelTrace>& traces,
                    const Results& results, std::optional<std::size_t> group) {
  // Read as a plain row: what the models read empty is noted by their run.
  const RowRef row(an.saved, 0);
  // opt_DUV04 equal to 1 selects the P_INH_1 naming; any other value selects P_INH_2.
  const bool near_field = row.num("opt_DUV04") != 1;
  const bool product = row.text("Prod_Art") == "Product";
  Explanation e;
  e.analysis = an.console_id;
  if (row.has("Analysis_Name") && !row.text("Analysis_Name").empty())
    e.analysis += " (" + row.text("Analysis_Name") + ")";
  // shown holds the age-group indices in workbook order: all of them, or only `group`. Every
  // per-group vector below is indexed by position in shown, not by age group.
  std::vector<std::size_t> shown;
  for (std::size_t g = 0; g < kAgeGroupCount; ++g)
    if (!group || *group == g) {
      shown.push_back(g);
      e.groups.emplace_back(kAgeGroups[g]);
    }
  // Maps an age-group index to its position in shown, or to -1 when that group is not shown;
  // inputs and steps of unshown groups are skipped through it.
  auto position = [&](int g) -> int {
    for (std::size_t k = 0; k < shown.size(); ++k)
      if (static_cast<int>(shown[k]) == g) return static_cast<int>(k);
    return -1;
  };

  // The cells read, once each: the analysis row's, then the receptors'.
  std::map<std::string, std::size_t> receptor_index;
  for (const ModelTrace& mt : traces)
    for (const TraceInput& in : mt.trace.inputs) {
      // Only table cells are gathered here; values handed on from elsewhere stay with their
      // model's parts. group < 0 marks a cell of the analysis row, which is listed once by name
      // even when several models read it.
      if (!in.cell) continue;
      if (in.group < 0) {
        const bool seen = std::any_of(e.row_inputs.begin(), e.row_inputs.end(),
                                      [&](const ExplainedValue& v) { return v.name == in.name; });
        if (!seen) e.row_inputs.push_back({in.name, in.unit, number_text(in.value), in.note});
        continue;
      }
      const int k = position(in.group);
      if (k < 0) continue;
      // A receptor column gets its row the first time any model reads it, and later reads fill
      // their groups' slots. A group that no model reads keeps "-", and a repeated column and
      // group keeps the last value read.
      auto [it, added] = receptor_index.emplace(in.name, e.receptors.size());
      if (added)
        e.receptors.push_back({in.name, in.unit, std::vector<std::string>(shown.size(), "-")});
      e.receptors[it->second].values[static_cast<std::size_t>(k)] = number_text(in.value);
    }

  // Each model: what every age group shares, then each age group shown.
  for (const ModelTrace& mt : traces) {
    ModelExplanation m{relabelled(mt.key, near_field), std::string(model_words(mt.key)), {}};
    // With one age group, what every age group shares but only another
    // use group reads is left out ("Cpeak_ac(Child)" for the Adult).
    auto other_use_group = [&](const std::string& name) {
      // With every group shown nothing is filtered. With one group, a name containing "(" followed
      // by another use group's name is dropped.
      if (!group) return false;
      for (std::size_t u = 0; u < kUseGroupCount; ++u)
        if (u != kUseGroupOfAge[*group] &&
            name.find("(" + std::string(kUseGroups[u])) != std::string::npos)
          return true;
      return false;
    };
    auto part_of = [&](int g, std::string heading) {
      ExplanationPart p{std::move(heading), {}, {}};
      for (const TraceInput& in : mt.trace.inputs)
        if (!in.cell && in.group == g && !other_use_group(in.name))
          p.inputs.push_back({in.name, in.unit, number_text(in.value), in.note});
      for (const TraceStep& s : mt.trace.steps)
        if (s.group == g && !other_use_group(s.name)) p.steps.push_back(step_of(s));
      // A part with neither inputs nor steps is left out, so a model whose steps are all per-group
      // gets no "every age group" heading.
      if (!p.inputs.empty() || !p.steps.empty()) m.parts.push_back(std::move(p));
    };
    part_of(-1, "every age group");
    for (std::size_t g : shown) part_of(static_cast<int>(g), std::string(kAgeGroups[g]));
    e.models.push_back(std::move(m));
  }

  // The cover table: each dose column from the all-models columns it adds
  // (those at 0 left out: adding 0 changes nothing), then the totals.
  const ResultTable& cover = results.cover;
  const ResultTable& models = results.all_models;
  // Indexed by use group through kUseGroupOfAge, like results_tables' own array, so the lifetime
  // recomputation gets the same flags.
  const std::array<bool, 3> user = {row.flag("chk_Use_Adult"), row.flag("chk_Use_Youth"),
                                    row.flag("chk_Use_Child")};
  e.cover.name = "Cover table";
  e.cover.what = "the doses of the results workbook's CoverPage, in mg/kg/day";
  constexpr std::array<std::string_view, 6> kDoseColumns = {
      "Inhalation_ADR", "Ingestion_ADR", "Dermal_ADR",
      "Inhalation_CADD", "Ingestion_CADD", "Dermal_CADD"};
  // dose[c][g] keeps each recomputed cover dose as a fresh Traced named after its cover column, so
  // the totals and lifetime steps print as sums of cover columns, not of the model columns beneath
  // them.
  std::array<std::array<Traced, kAgeGroupCount>, kDoseColumns.size()> dose{};
  for (std::size_t g : shown) {
    ExplanationPart p{std::string(kAgeGroups[g]), {}, {}};
    for (std::size_t c = 0; c < kDoseColumns.size(); ++c) {
      const std::string_view col = kDoseColumns[c];
      const std::vector<std::string_view> sources = cover_sources(product, col);
      Traced sum = 0.0;
      std::vector<std::string> zero;
      for (std::string_view src : sources) {
        const std::string name = relabelled(src, near_field);
        const double v = models.at(name, g);
        // A single source is taken as is. With several, zero columns are left out of the sum and
        // only mentioned in the note: P_ING1_ADR 0.002 and P_ING2_ADR 0 give the one-term sum
        // P_ING1_ADR, still 0.002.
        if (sources.size() == 1)
          sum = Traced(v, name);
        else if (v != 0)
          sum += Traced(v, name);
        else
          zero.push_back(name);
      }
      std::string note;
      if (!zero.empty() && zero.size() < sources.size()) note = "the other columns it adds are 0";
      else if (!zero.empty()) note = "every column it adds is 0";
      // The non-user note replaces the zero-columns note, and a route switched off replaces both.
      if (product && col.find("Inhalation") == std::string_view::npos &&
          !user[kUseGroupOfAge[g]])
        note = std::string("the ") + std::string(kUseGroups[kUseGroupOfAge[g]]) +
               " group does not use the product: its dermal and ingestion doses count as 0";
      const std::string route = col.starts_with("Inhalation") ? "chk_Inhal"
                                : col.starts_with("Ingestion") ? "chk_Ingest"
                                                               : "chk_Dermal";
      if (!row.flag(route)) note = route + " is False: the route counts as 0";
      require_same(sum, cover.at(col, g), std::string(col) + " of " + std::string(kAgeGroups[g]));
      p.steps.push_back(step_of(std::string(col), "mg/kg/day", sum, note));
      dose[c][g] = Traced(sum.value(), std::string(col));
    }
    // Columns 0-2 of kDoseColumns are the acute doses and 3-5 the chronic ones, in the route order
    // the cover's totals add them.
    for (const bool acute : {true, false}) {
      const std::size_t first = acute ? 0 : 3;
      Traced total = 0.0;
      for (std::size_t c = first; c < first + 3; ++c) total += dose[c][g];
      const std::string name = acute ? "Total_Acute_ADR" : "Total_Chronic_ADD";
      require_same(total, cover.at(name, g), name + " of " + std::string(kAgeGroups[g]));
      p.steps.push_back(step_of(name, "mg/kg/day", total));
    }
    e.cover.parts.push_back(std::move(p));
  }
  // The lifetime row needs every age group.
  if (!group) {
    ExplanationPart p{"Lifetime_LADD", {}, {}};
    Traced total = 0.0;
    // Only the chronic columns (3-5) have a lifetime value; the cover gives the acute columns 0 in
    // that row.
    for (std::size_t c = 3; c < kDoseColumns.size(); ++c) {
      std::array<Traced, kAgeGroupCount> v{};
      for (std::size_t g = 0; g < kAgeGroupCount; ++g)
        v[g] = Traced(dose[c][g].value(),
                      std::string(kDoseColumns[c]) + "(" + std::string(kAgeGroups[g]) + ")");
      const Traced life = cover_lifetime(v, user);
      const std::string name(kDoseColumns[c]);
      require_same(life, cover.at(name, kAgeGroupCount), name + " of Lifetime_LADD");
      p.steps.push_back(step_of(name, "mg/kg/day", life,
                                user[0] ? "" : "adults do not use the product: no lifetime dose"));
      total += Traced(life.value(), name);
    }
    require_same(total, cover.at("Total_Chronic_ADD", kAgeGroupCount),
                 "Total_Chronic_ADD of Lifetime_LADD");
    p.steps.push_back(step_of("Total_Chronic_ADD", "mg/kg/day", total));
    e.cover.parts.push_back(std::move(p));
  }
  return e;
}

namespace {

std::string padded(const std::string& s, std::size_t width) {
  std::string out = s;
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

void append_values(std::string& out, const std::vector<ExplainedValue>& values,
                   std::string_view indent) {
  std::size_t name_w = 0, value_w = 0;
  for (const ExplainedValue& v : values) {
    name_w = std::max(name_w, v.name.size());
    value_w = std::max(value_w, v.value.size());
  }
  for (const ExplainedValue& v : values) {
    std::string line = std::string(indent) + padded(v.name, name_w) + "  " +
                       padded(v.value, value_w);
    if (!v.unit.empty()) line += "  " + v.unit;
    if (!v.note.empty()) line += "  (" + v.note + ")";
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
}

void append_part(std::string& out, const ExplanationPart& p) {
  out += "  " + p.heading + "\n";
  append_values(out, p.inputs, "    ");
  std::size_t name_w = 0;
  for (const ExplainedStep& s : p.steps) name_w = std::max(name_w, s.name.size());
  // Continuation lines are 4 indent spaces plus the widest name plus one, so each "=" sits below
  // the first line's "=".
  const std::string cont(4 + name_w + 1, ' ');
  for (const ExplainedStep& s : p.steps) {
    out += "    " + padded(s.name, name_w) + " = " + s.formula + "\n";
    out += cont + "= " + s.numbers + "\n";
    out += cont + "= " + s.value + (s.unit.empty() ? "" : " " + s.unit) +
           (s.note.empty() ? "" : "  (" + s.note + ")") + "\n";
  }
}

void append_model(std::string& out, const ModelExplanation& m) {
  out += "\n" + m.name + (m.what.empty() ? "" : ": " + m.what) + "\n";
  for (const ExplanationPart& p : m.parts) append_part(out, p);
}

}  // namespace

std::string model_explanation_text(const ModelExplanation& m) {
  std::string out;
  for (const ExplanationPart& p : m.parts) append_part(out, p);
  return out;
}

std::string explanation_text(const Explanation& e) {
  std::string out = "How the doses of analysis " + e.analysis + " came about\n";
  out += "Age group" + std::string(e.groups.size() == 1 ? ": " : "s: ");
  for (std::size_t k = 0; k < e.groups.size(); ++k) out += (k ? ", " : "") + e.groups[k];
  out += "\nNumbers as the program holds them (shortest text of each double); each step reads\n"
         "left to right, × and / before + and -.\n";

  out += "\nCells of tbl_Saved_Analyses the models read\n";
  append_values(out, e.row_inputs, "  ");

  out += "\nCells of tbl_Analysis_Receptors the models read\n";
  // The name column is at least as wide as "column", or as the widest name with " [unit]" (3 extra
  // bytes for the space and brackets).
  std::size_t name_w = std::string("column").size();
  for (const ExplainedReceptor& r : e.receptors)
    name_w = std::max(name_w, r.column.size() + (r.unit.empty() ? 0 : r.unit.size() + 3));
  std::vector<std::size_t> widths;
  for (std::size_t k = 0; k < e.groups.size(); ++k) {
    std::size_t w = e.groups[k].size();
    for (const ExplainedReceptor& r : e.receptors) w = std::max(w, r.values[k].size());
    widths.push_back(w);
  }
  std::string head = "  " + padded("", name_w);
  for (std::size_t k = 0; k < e.groups.size(); ++k) head += "  " + padded(e.groups[k], widths[k]);
  while (!head.empty() && head.back() == ' ') head.pop_back();
  out += head + "\n";
  for (const ExplainedReceptor& r : e.receptors) {
    // The unit's bytes may be more than its width on screen (m², m³).
    const std::string label = r.column + (r.unit.empty() ? "" : " [" + r.unit + "]");
    std::size_t screen = 0;
    // Counts only bytes that are not UTF-8 continuation bytes (10xxxxxx), so "m³" counts as 2
    // characters though it is 3 bytes, and padding follows screen width.
    for (unsigned char ch : label) screen += (ch & 0xC0) != 0x80 ? 1 : 0;
    std::string line = "  " + label + std::string(name_w > screen ? name_w - screen : 0, ' ');
    for (std::size_t k = 0; k < e.groups.size(); ++k) line += "  " + padded(r.values[k], widths[k]);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }

  for (const ModelExplanation& m : e.models) append_model(out, m);
  append_model(out, e.cover);
  return out;
}

}  // namespace duv
