// --explain against the results workbook: every step it prints is its
// formula with the printed values put in, and recomputing it from the
// printed numbers (in the printed grouping) gives the printed value to the
// bit, down to the cover table's doses, which must be the workbook's.
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_util.hpp"

namespace duv {
namespace {

// ---- recomputing a printed formula ----

// Reads "a × b / (c + d)", "-expm1(-x)", "fmax(a, b)": × and / before + and
// -, left to right, unary minus on a primary, in doubles as C++ computes.
class Evaluator {
 public:
  explicit Evaluator(std::string s) : s_(std::move(s)) {}
  double run() {
    const double v = sum();
    skip();
    if (p_ != s_.size()) fail("trailing text");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error(why + " at " + std::to_string(p_) + " of '" + s_ + "'");
  }
  void skip() {
    while (p_ < s_.size() && s_[p_] == ' ') ++p_;
  }
  bool eat(std::string_view t) {
    skip();
    if (s_.compare(p_, t.size(), t) != 0) return false;
    p_ += t.size();
    return true;
  }
  double sum() {
    double v = product();
    for (;;) {
      if (eat("+")) v = v + product();
      else if (eat("- ")) v = v - product();
      else return v;
    }
  }
  double product() {
    double v = unary();
    for (;;) {
      if (eat("×")) v = v * unary();
      else if (eat("/")) v = v / unary();
      else return v;
    }
  }
  double unary() {
    if (eat("-")) return -unary();
    return primary();
  }
  double primary() {
    if (eat("(")) {
      const double v = sum();
      if (!eat(")")) fail("missing )");
      return v;
    }
    if (eat("fmax(")) {
      const double a = sum();
      if (!eat(",")) fail("missing ,");
      const double b = sum();
      if (!eat(")")) fail("missing )");
      return std::fmax(a, b);
    }
    if (eat("expm1(")) {
      const double a = sum();
      if (!eat(")")) fail("missing )");
      return std::expm1(a);
    }
    skip();
    const char* begin = s_.c_str() + p_;
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    if (end == begin) fail("no number");
    p_ += static_cast<std::size_t>(end - begin);
    return v;
  }

  std::string s_;
  std::size_t p_ = 0;
};

double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// ---- reading the printed explanation ----

struct Step {
  std::string name, formula, numbers, value, rest;
};
struct Part {
  std::map<std::string, std::string> inputs;  // name -> value text
  std::vector<Step> steps;
};
struct Model {
  std::map<std::string, Part> parts;  // by heading
};
struct Printed {
  std::map<std::string, std::string> row;                        // cell -> value text
  std::map<std::string, std::map<std::string, std::string>> receptors;  // group -> column -> value
  std::map<std::string, Model> models;                           // by name ("Cover table" too)
};

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t p = 0;
  while (p < line.size()) {
    while (p < line.size() && line[p] == ' ') ++p;
    if (p >= line.size()) break;
    std::size_t e = line.find("  ", p);
    if (e == std::string::npos) e = line.size();
    out.push_back(line.substr(p, e - p));
    p = e;
  }
  return out;
}

std::size_t indent(const std::string& line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

Printed read_explanation(const std::string& out) {
  Printed r;
  const std::vector<std::string> lines = test::lines_of(out);
  enum { None, Row, Receptors, Models } where = None;
  std::vector<std::string> groups;
  Model* model = nullptr;
  Part* part = nullptr;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.empty()) continue;
    if (indent(l) == 0) {
      model = nullptr;
      part = nullptr;
      if (l.starts_with("Cells of tbl_Saved_Analyses")) where = Row;
      else if (l.starts_with("Cells of tbl_Analysis_Receptors")) where = Receptors, groups.clear();
      else if (where == Receptors || where == Models) {
        where = Models;
        model = &r.models[l.substr(0, l.find(':'))];
      }
      continue;
    }
    if (where == Row) {
      const std::vector<std::string> f = fields(l);
      r.row[f.at(0)] = f.at(1);
    } else if (where == Receptors) {
      std::vector<std::string> f = fields(l);
      if (groups.empty()) {
        groups = f;
        continue;
      }
      const std::string column = f.at(0).substr(0, f.at(0).find(" ["));
      EXPECT_EQ(f.size(), groups.size() + 1) << l;
      if (f.size() != groups.size() + 1) continue;
      for (std::size_t k = 0; k < groups.size(); ++k)
        if (f[k + 1] != "-") r.receptors[groups[k]][column] = f[k + 1];
    } else if (where == Models && model) {
      if (indent(l) == 2) {
        part = &model->parts[l.substr(2)];
        continue;
      }
      const std::size_t eq = l.find(" = ");
      if (eq == std::string::npos) {
        const std::vector<std::string> f = fields(l);
        part->inputs[f.at(0)] = f.at(1);
        continue;
      }
      Step s;
      s.name = l.substr(indent(l), eq - indent(l));
      while (!s.name.empty() && s.name.back() == ' ') s.name.pop_back();
      s.formula = l.substr(eq + 3);
      const std::string& n = lines.at(i + 1);
      const std::string& v = lines.at(i + 2);
      s.numbers = n.substr(n.find("= ") + 2);
      const std::string value = v.substr(v.find("= ") + 2);
      s.value = value.substr(0, value.find(' '));
      s.rest = value;
      part->steps.push_back(s);
      i += 2;
    }
  }
  return r;
}

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The formula with every known name put in as its printed value (longest
// names first, whole names only), as the numbers line must read.
std::string put_in(std::string formula, const std::map<std::string, std::string>& known) {
  std::vector<std::pair<std::string, std::string>> names(known.begin(), known.end());
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  std::string out;
  for (std::size_t p = 0; p < formula.size();) {
    bool done = false;
    for (const auto& [name, value] : names) {
      if (formula.compare(p, name.size(), name) != 0) continue;
      const bool before = p > 0 && name_char(formula[p - 1]);
      const std::size_t e = p + name.size();
      const bool after = e < formula.size() && name_char(formula[e]) && name_char(name.back());
      if (before || after) continue;
      out += value.starts_with("-") ? "(" + value + ")" : value;
      p = e;
      done = true;
      break;
    }
    if (!done) out += formula[p++];
  }
  return out;
}

// Every step of every part: its numbers are its formula with the known
// values put in, and recomputed they give its printed value to the bit.
// The cover's steps name the all-models columns: their values are those of
// the model's ADR or CADD step of that age group. Returns the steps checked.
std::size_t check_every_step(const Printed& p) {
  std::size_t checked = 0;
  for (const auto& [model_name, model] : p.models) {
    for (const auto& [heading, part] : model.parts) {
      std::map<std::string, std::string> known = p.row;
      const auto rec = p.receptors.find(heading);
      if (rec != p.receptors.end()) known.insert(rec->second.begin(), rec->second.end());
      if (model_name != "Cover table" && heading != "every age group") {
        const auto shared = model.parts.find("every age group");
        if (shared != model.parts.end()) {
          for (const auto& [n, v] : shared->second.inputs) known[n] = v;
          for (const Step& s : shared->second.steps) known[s.name] = s.value;
        }
      }
      if (model_name == "Cover table")
        for (const auto& [other_name, other] : p.models) {
          const auto it = other.parts.find(heading);
          if (other_name == "Cover table" || it == other.parts.end()) continue;
          for (const Step& s : it->second.steps) {
            if (s.name != "ADR" && s.name != "CADD") continue;
            // The all-models columns of the model start with its name and
            // end with ADR (acute) or ADD (chronic).
            known["@" + other_name + (s.name == "ADR" ? "@ADR" : "@ADD")] = s.value;
          }
        }
      if (model_name == "Cover table" && heading == "Lifetime_LADD")
        for (const auto& [group, other] : model.parts)
          for (const Step& s : other.steps) known[s.name + "(" + group + ")"] = s.value;
      for (const auto& [n, v] : part.inputs) known[n] = v;
      for (const Step& s : part.steps) {
        SCOPED_TRACE(model_name + " / " + heading + " / " + s.name + " = " + s.formula);
        std::map<std::string, std::string> here = known;
        if (model_name == "Cover table" && s.rest.find("counts as 0") == std::string::npos) {
          // Each column named: P_INH_2_ADR, P_DER1_Vapor_to_Skin_ADR, ...
          for (const auto& [key, v] : known) {
            if (!key.starts_with("@")) continue;
            const std::string m = key.substr(1, key.rfind('@') - 1);
            const std::string end = key.substr(key.rfind('@') + 1);
            std::size_t q = 0;
            while ((q = s.formula.find(m + "_", q)) != std::string::npos) {
              std::size_t e = q;
              while (e < s.formula.size() && name_char(s.formula[e])) ++e;
              const std::string col = s.formula.substr(q, e - q);
              if (col.ends_with(end)) here[col] = v;
              q = e;
            }
          }
        }
        EXPECT_EQ(put_in(s.formula, here), s.numbers);
        double got = 0;
        try {
          got = Evaluator(s.numbers).run();
        } catch (const std::exception& ex) {
          ADD_FAILURE() << ex.what();
          continue;
        }
        EXPECT_TRUE(same_bits(got, number(s.value)))
            << "recomputed " << got << ", printed " << s.value;
        known[s.name] = s.value;
        ++checked;
      }
    }
  }
  return checked;
}

// The cover table of a results workbook: row label -> column -> value text.
std::map<std::string, std::map<std::string, std::string>> cover_of(
    const std::filesystem::path& workbook) {
  const test::WorkbookReadBack wb = test::read_workbook(workbook);
  EXPECT_TRUE(wb.ok) << workbook;
  std::map<std::string, std::string> header, label;  // column letter -> name, row -> label
  for (const auto& [cell, v] : wb.cells) {
    if (!cell.starts_with("CoverPage!")) continue;
    const std::string ref = cell.substr(10);
    std::size_t k = 0;
    while (k < ref.size() && std::isalpha(static_cast<unsigned char>(ref[k]))) ++k;
    if (ref.substr(k) == "1") header[ref.substr(0, k)] = v.substr(2);
    if (ref.substr(0, k) == "A") label[ref.substr(k)] = v.substr(2);
  }
  std::map<std::string, std::map<std::string, std::string>> out;
  for (const auto& [cell, v] : wb.cells) {
    if (!cell.starts_with("CoverPage!") || !v.starts_with("n:")) continue;
    const std::string ref = cell.substr(10);
    std::size_t k = 0;
    while (k < ref.size() && std::isalpha(static_cast<unsigned char>(ref[k]))) ++k;
    out[label[ref.substr(k)]][header[ref.substr(0, k)]] = v.substr(2);
  }
  return out;
}

const Step* find_step(const Printed& p, const std::string& model, const std::string& part,
                      const std::string& name) {
  const auto m = p.models.find(model);
  if (m == p.models.end()) return nullptr;
  const auto pt = m->second.parts.find(part);
  if (pt == m->second.parts.end()) return nullptr;
  for (const Step& s : pt->second.steps)
    if (s.name == name) return &s;
  return nullptr;
}

// One run of the example's analyses 1 and 2 (with 1.1) for their workbooks.
class Explain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    const test::RunResult r =
        test::run_duv({"--inputs", test::example_inputs().string(), "--outputs",
                       (dir_->path() / "out").string(), "--series", "none", "-j", "1", "1,2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::map<std::string, std::map<std::string, std::string>> workbook_cover(
      const std::string& id) {
    return cover_of(dir_->path() / "out" / ("DUV_Results_Analysis_ID_" + id + ".xlsx"));
  }
  static test::RunResult explain(const std::vector<std::string>& args) {
    std::vector<std::string> a = {"--inputs", test::example_inputs().string()};
    a.insert(a.end(), args.begin(), args.end());
    return test::run_duv(a);
  }
  static test::TempDir* dir_;
};
test::TempDir* Explain::dir_ = nullptr;

// The adult's acute inhalation dose of analysis 1 recomputed from the
// printed formula of the product inhalation model, and a product route, an
// article route, a dermal and an ingestion dose alike: the model's printed
// step, the cover's sum of the models' columns, and the workbook's cell.
TEST_F(Explain, DosesRecomputedFromThePrintedNumbersAreTheWorkbooks) {
  struct Case {
    const char* id;
    const char* group;
    const char* model;       // the model whose step makes the dose
    const char* step;        // ADR or CADD
    const char* cover_col;   // the cover column it ends in
  };
  const Case cases[] = {
      {"1", "Adult", "P_INH_2", "ADR", "Inhalation_ADR"},
      {"1", "Youth1", "P_INH_2", "CADD", "Inhalation_CADD"},
      {"1", "Adult", "P_DER2a", "ADR", "Dermal_ADR"},
      {"1", "Adult", "P_ING1", "CADD", "Ingestion_CADD"},
      {"1.1", "Adult", "P_DER2b", "ADR", "Dermal_ADR"},
      {"2", "Adult", "A_INH1", "ADR", "Inhalation_ADR"},
      {"2", "Child2", "A_ING3", "CADD", "Ingestion_CADD"},
      {"2", "Infant1", "A_DER2", "ADR", "Dermal_ADR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.group + " " + c.cover_col);
    const test::RunResult r = explain({"--explain", c.id, "--age-group", c.group});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Printed p = read_explanation(r.out);
    const Step* model = find_step(p, c.model, c.group, c.step);
    ASSERT_NE(model, nullptr) << r.out;
    const double recomputed = Evaluator(model->numbers).run();
    EXPECT_TRUE(same_bits(recomputed, number(model->value)));
    const Step* cover = find_step(p, "Cover table", c.group, c.cover_col);
    ASSERT_NE(cover, nullptr) << r.out;
    EXPECT_NE(cover->formula.find(c.model), std::string::npos) << cover->formula;
    const std::string workbook = workbook_cover(c.id)[c.group][c.cover_col];
    ASSERT_FALSE(workbook.empty());
    EXPECT_TRUE(same_bits(Evaluator(cover->numbers).run(), number(workbook)))
        << cover->numbers << " against the workbook's " << workbook;
    check_every_step(p);
  }
}

// Without --age-group: every age group and the lifetime row, each step
// recomputed, every cover number the workbook's.
TEST_F(Explain, EveryAgeGroupAndTheLifetimeRow) {
  for (const char* id : {"1", "2"}) {
    SCOPED_TRACE(id);
    const test::RunResult r = explain({"--explain", id});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Printed p = read_explanation(r.out);
    // Every model's steps for seven age groups, and the cover's.
    EXPECT_GT(check_every_step(p), 7u * 8u + 4u + 7u * 10u);
    const auto book = workbook_cover(id);
    const auto& parts = p.models.at("Cover table").parts;
    EXPECT_EQ(parts.size(), 8u);  // seven age groups and Lifetime_LADD
    std::size_t compared = 0;
    for (const auto& [row, part] : parts)
      for (const Step& s : part.steps) {
        const std::string& cell = book.at(row).at(s.name);
        EXPECT_TRUE(same_bits(number(s.value), number(cell)))
            << row << " " << s.name << ": " << s.value << " against " << cell;
        ++compared;
      }
    EXPECT_EQ(compared, 7u * 8u + 4u);
  }
}

TEST_F(Explain, UnknownIdsBadAgeGroupsAndProblemsAreOneLineErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {{"--explain", "9"}, 1, "tbl_Saved_Analyses has no analysis 9"},
      {{"--explain", "1.7"}, 1, "tbl_Saved_Analyses has no analysis 1.7"},
      {{"--explain", "one"}, 2, "--explain takes one Analysis_ID"},
      {{"--explain", "1", "--age-group", "Teen"}, 2,
       "'Teen' is not an age group; give Adult, Youth2, Youth1, Child2, Child1, Infant2 or "
       "Infant1"},
      {{"--age-group", "Adult", "1"}, 2, "--age-group goes with --explain"},
      {{"--explain", "1", "2"}, 2, "no other ids"},
      {{"--explain", "1", "--check"}, 2, "writes nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const test::RunResult r = explain(c.args);
    EXPECT_EQ(r.exit_code, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test::lines_of(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

// An analysis with a problem: the first problem as --check words it, and
// no explanation; nothing written.
TEST_F(Explain, AProblemOfTheAnalysisAsCheckWordsIt) {
  test::TempDir dir;
  const std::filesystem::path in = test::copy_example_inputs(dir.path());
  const std::filesystem::path receptors = in / "tbl_Analysis_Receptors.csv";
  // The adult's body weight of analysis 2 made negative.
  std::string text = test::read_file(receptors);
  const std::size_t at = text.find("\n2,8,Adult,80,");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 14, "\n2,8,Adult,-80,");
  test::write_file(receptors, text);

  const test::RunResult check = test::run_duv({"--inputs", in.string(), "--check", "2"});
  const std::vector<std::string> said = test::lines_of(check.out);
  ASSERT_FALSE(said.empty());
  ASSERT_TRUE(said.front().starts_with("Analysis 2")) << check.out;

  const test::RunResult r =
      test::run_duv({"--inputs", in.string(), "--outputs", (dir.path() / "out").string(),
                     "--explain", "2"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(test::lines_of(r.err).size(), 1u) << r.err;
  EXPECT_TRUE(r.err.starts_with("duv_runner_multi: " + said.front())) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
}

}  // namespace
}  // namespace duv
