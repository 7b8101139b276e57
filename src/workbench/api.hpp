// The workbench's API: each call takes the request's body (JSON) and gives
// the status and JSON of the answer, whatever carries them (server.cpp
// routes HTTP requests here; the tests call it directly too). The routes,
// bodies and answers are listed in src/workbench/README.md.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "workbench/live.hpp"
#include "workbench/table_store.hpp"

namespace duv {

struct ApiReply {
  int status = 200;
  std::string body;  // JSON
};

class WorkbenchApi {
 public:
  WorkbenchApi(std::filesystem::path inputs, std::filesystem::path outputs);

  // GET /api/analyses: every analysis of tbl_Saved_Analyses, with the
  // versions of the tables read.
  ApiReply analyses();
  // GET /api/analysis/<id>: the editor's fields of one analysis.
  ApiReply analysis(std::string_view id);
  // POST /api/evaluate: live results of an analysis with a page's edits.
  ApiReply evaluate(std::string_view body);
  // POST /api/save: a page's edits written to the tables.
  ApiReply save(std::string_view body);
  // POST /api/analyses/new: a copy of an analysis (a new root or a variant).
  ApiReply create(std::string_view body);
  // POST /api/analyses/delete: an analysis' rows removed.
  ApiReply remove(std::string_view body);
  // POST /api/density: a distribution row's density, as the sampler draws it.
  ApiReply density(std::string_view body);

  const std::filesystem::path& outputs() const { return outputs_; }

  // For the calls of other files: `f` given the tables as they are now
  // (their versions and a snapshot), or those of a body's "versions" with
  // its "edits" applied and parsed; its JSON is the answer, and what it
  // throws is refused as the calls above refuse it.
  using CurrentTables = std::function<std::string(const TableVersions&, const TableSnapshot&)>;
  using EditedTables = std::function<std::string(const TableSnapshot&, ParsedTables&)>;
  ApiReply with_current_tables(const CurrentTables& f);
  ApiReply with_edited_tables(std::string_view body, const EditedTables& f);

 private:
  TableStore store_;
  EvaluationCache evaluations_;
  std::filesystem::path outputs_;
};

// An analysis id of a URL or a body ("12", "12.1"), as the tables' doubles
// read it; nullopt for anything else.
std::optional<double> analysis_id_of(std::string_view text);

}  // namespace duv
