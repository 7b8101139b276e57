/*
 * Renders an assessment's HTML report page: the combined verdict on the members' summed doses
 * against each reference value, the charts and tables behind it, and a note wherever a lifetime
 * dose appears. assessment_page is the entry point and writes the sections in a fixed order:
 * answer, ratios, the iteration section (only when iterations are given), contributions, then
 * details. Rows of result.risk are found by their reference index and row, and row kAgeGroupCount
 * stands for the lifetime dose. its->risk and its->hazard are read at the same positions as
 * result.risk and result.hazard, so both must be laid out alike.
 */
#include "report/assessment_page.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "report/assets.hpp"
#include "report/probabilistic_page.hpp"
#include "report/html.hpp"
#include "core/number_text.hpp"
#include "numerics/statistics.hpp"
#include "report/svg_chart.hpp"

namespace duv {
namespace {

// The unit every dose on the page is labelled with, in axis titles, table headers and notes.
constexpr std::string_view kDoseUnit = "mg/kg/day";

// Every name, title, source and sentence built from given text passes through this before it goes
// into the markup.
std::string esc(std::string_view s) { return html_escape(s); }
// Computed numbers to four significant digits, trailing zeros shown, as
// the footer says; a ratio beside its target with as many more as it takes
// to show on which side it lies; an input (a reference value, a target) as
// given; a share of iterations, exact, as it is.
std::string num(double v) { return significant_number(v, 4); }
std::string ratio_num(double ratio, double target) { return readable_beside(ratio, target, 4); }
std::string given(double v) { return readable_exact(v); }

// Row numbers below kAgeGroupCount are age groups; kAgeGroupCount itself, and any number past it,
// is labelled as the lifetime row.
std::string row_label(std::size_t row) {
  return row < kAgeGroupCount ? std::string(kAgeGroups[row]) : std::string(kLifetimeRow);
}

// The long form of each ratio's abbreviation, written once per kind in the answer table's note.
std::string_view ratio_words(RefKind k) {
  switch (k) {
    case RefKind::RfD: return "hazard quotient (dose / RfD)";
    case RefKind::POD: return "margin of exposure (POD / dose)";
    case RefKind::CSF: return "excess lifetime cancer risk (dose \u00D7 CSF)";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

// "HQ, Total, Acute"
std::string reference_title(const ReferenceValue& v) {
  return std::string(ratio_name(v.kind)) + ", " + std::string(route_name(v.route)) + ", " +
         std::string(duration_name(v.duration));
}

// The margin of exposure is of concern below its target and every other kind above it, the same
// split toward_target makes.
std::string concern_rule(const ReferenceValue& v) {
  return std::string(v.kind == RefKind::POD ? "below " : "above ") + given(v.target);
}

// A share from 0 to 1 shown as a percentage, for example 0.9937 as "99.37 %"; NaN shows an em
// dash.
std::string percent(double p) {
  if (std::isnan(p)) return "\u2014";
  return readable_number(100 * p, 4) + " %";
}

// The probability of concern, with the 90 % range of its uncertainty
// distribution over the outer draws when the members ran in two dimensions.
std::string concern_text(const SpreadSummary& s) {
  // A NaN low end means no uncertainty range was computed, so only the point probability is shown.
  std::string out = percent(s.probability_of_concern);
  if (!std::isnan(s.concern_low))
    out += " (90 % range " + percent(s.concern_low) + " to " + percent(s.concern_high) + ")";
  return out;
}

// Three states: no verdict gives a plain cell, and true or false adds a class for the colouring
// and a line of words. `text` goes in as markup (callers pass number text with its own tags), so
// it is not escaped here.
std::string verdict_cell(const std::optional<bool>& v, const std::string& text) {
  if (!v) return "<td>" + text + "</td>";
  return std::string("<td class=\"") + (*v ? "concern" : "clear") + "\">" + text + "<br><small>" +
         (*v ? "of concern" : "not of concern") + "</small></td>";
}

// What the page says of the lifetime dose wherever it shows one.
std::string lifetime_note() {
  return std::string(kLifetimeRow) + " is the assessment's lifetime dose: the " +
         std::string(kLifetimeBasis) +
         ". A member's results workbook has a Lifetime_LADD row of its own, which counts only "
         "the age groups its user flags name.";
}

// Acute references are measured on the total acute dose rate; every other duration, lifetime
// included, on the total chronic dose.
std::string_view kind_column(RefDuration d) {
  return d == RefDuration::Acute ? "Total_Acute_ADR" : "Total_Chronic_ADD";
}

// Writes the answer sentences, the one-line verdict, then a table with one row per age group (plus
// the lifetime row when some risk row has one). It has one column per reference value and one per
// hazard-index duration.
void answer_section(std::string& out, const AssessmentDefinition& def,
                    const std::vector<MemberCover>& members, const AssessmentResult& result,
                    const AssessmentIterations* its) {
  out += "<section id=\"answer\"><h2>The answer</h2>\n";
  for (const std::string& s : assessment_answer(def, members, result))
    out += "<p class=\"answer\">" + esc(s) + "</p>\n";
  out += "<p class=\"answer\">" + esc(assessment_verdict(def, result)) + "</p>\n";
  // Columns: each reference value, then the hazard indices there are.
  std::vector<RefDuration> hi_durations;
  // The distinct durations of the hazard indices, in the order they first appear, one column each.
  for (const HazardIndex& h : result.hazard)
    if (std::find(hi_durations.begin(), hi_durations.end(), h.duration) == hi_durations.end())
      hi_durations.push_back(h.duration);
  bool lifetime = false;
  // The lifetime row is added only when some risk row is of that row.
  for (const RiskRow& r : result.risk) lifetime = lifetime || r.row == kAgeGroupCount;
  out += "<table class=\"answer\"><thead><tr><th class=\"text\">Age group</th>"
         "<th class=\"text\">Verdict</th>";
  for (const ReferenceValue& v : def.references)
    out += "<th>" + esc(reference_title(v)) + "<br><small>of concern " + esc(concern_rule(v)) +
           "</small></th>";
  for (RefDuration d : hi_durations)
    out += "<th>Hazard index, " + std::string(duration_name(d)) +
           "<br><small>of concern above 1</small></th>";
  out += "</tr></thead><tbody>\n";
  // The bound includes row kAgeGroupCount when there is a lifetime row; its hazard cells match
  // only a hazard index whose age group is that number.
  for (std::size_t g = 0; g < kAgeGroupCount + (lifetime ? 1 : 0); ++g) {
    std::string cells;
    std::optional<bool> any;
    for (std::size_t k = 0; k < def.references.size(); ++k) {
      // result.risk.size() serves as "not found". The search does not stop at a match, so the last
      // matching row wins.
      std::size_t found = result.risk.size();
      for (std::size_t j = 0; j < result.risk.size(); ++j)
        if (result.risk[j].reference == k && result.risk[j].row == g) found = j;
      if (found == result.risk.size()) {
        cells += "<td>\u2014</td>";
        continue;
      }
      const RiskRow& r = result.risk[found];
      std::string text = ratio_num(r.ratio, def.references[k].target);
      // its->risk[found] is the same row's spread over the iterations, read at the index of the
      // deterministic row.
      if (its) text += "<br><small>P(concern) " + concern_text(its->risk[found]) + "</small>";
      cells += verdict_cell(r.of_concern, text);
      // The first verdict seeds false and any true one keeps it true: verdicts false, true give
      // true. When no cell has a verdict, `any` stays empty and the row's verdict shows a dash.
      if (r.of_concern) any = any.value_or(false) || *r.of_concern;
    }
    for (RefDuration d : hi_durations) {
      std::size_t found = result.hazard.size();
      for (std::size_t j = 0; j < result.hazard.size(); ++j)
        if (result.hazard[j].duration == d && result.hazard[j].age_group == g) found = j;
      if (found == result.hazard.size()) {
        cells += "<td>\u2014</td>";
        continue;
      }
      const HazardIndex& h = result.hazard[found];
      std::string text = ratio_num(h.index, 1.0);
      if (its) text += "<br><small>P(concern) " + concern_text(its->hazard[found]) + "</small>";
      cells += verdict_cell(h.of_concern, text);
      if (h.of_concern) any = any.value_or(false) || *h.of_concern;
    }
    out += "<tr><td class=\"text\">" + esc(row_label(g)) + "</td>";
    if (!any)
      out += "<td class=\"text\">\u2014</td>";
    else
      out += std::string("<td class=\"text ") + (*any ? "concern\">of concern" : "clear\">not of concern") + "</td>";
    out += cells + "</tr>\n";
  }
  out += "</tbody></table>\n<p class=\"note\">";
  // A set, so each kind's explanation appears once, in enum order, however many reference values
  // share it.
  std::set<RefKind> kinds;
  for (const ReferenceValue& v : def.references) kinds.insert(v.kind);
  for (RefKind k : kinds) out += esc(std::string(ratio_name(k)) + ": " + std::string(ratio_words(k)) + ". ");
  out += "The doses are the members' doses added up; acute doses are added as if every use fell "
         "on one day, a conservative screen.";
  if (lifetime) out += " " + esc(lifetime_note());
  if (its)
    out += " The ratio shown is the deterministic base case's; P(concern) is the share of the " +
           std::to_string(its->iterations) + " iterations in which the ratio is of concern.";
  // With no iterations coverage_range gets 0 and returns an empty range, and the condition then
  // skips the sentence. The init-statement runs first, so the argument must test `its` on its own.
  if (const CoverageRange r = coverage_range(its ? its->outer : 0, kUncertaintyRangePercent);
      its && its->outer > 0)
    out += " The members ran " + std::to_string(its->outer) +
           " draws of their uncertain parameters, each over " +
           std::to_string(its->iterations / its->outer) +
           " people; the range runs from the " + ordinal_text(r.low) + " to the " + ordinal_text(r.high) +
           " smallest of those draws' shares of concern, and holds on average " +
           readable_number(100 * r.expected, 3) + " % of the uncertainty about the share.";
  out += "</p>\n</section>\n";
}

// How far a ratio lies towards, or past, its target: above 1 past it, for
// every kind alike (a margin of exposure is of concern below its target).
double toward_target(RefKind kind, double ratio, double target) {
  // Example: a POD target of 100 and a margin of 50 give 2, past the target; a hazard quotient of
  // 0.5 against 1 gives 0.5, short of it. A margin of exactly 0 gives infinity.
  return kind == RefKind::POD ? target / ratio : ratio / target;
}

// The capitalised ratio name that opens an answer sentence.
std::string_view sentence_ratio_name(RefKind k) {
  switch (k) {
    case RefKind::RfD: return "Hazard quotient";
    case RefKind::POD: return "Margin of exposure";
    case RefKind::CSF: return "Lifetime cancer risk";
  }
  return "";
}

// ", 99.37 % by inhalation": the route with the largest share of the row's
// total dose, from the aggregate's own route and total cells. Only for a
// Total reference value: a route's own ratio needs no share.
std::string route_clause(const ReferenceValue& v, const AssessmentResult& result, std::size_t row) {
  if (v.route != RefRoute::Total) return "";
  const bool acute = v.duration == RefDuration::Acute;
  const double total = result.aggregate.at(acute ? "Total_Acute_ADR" : "Total_Chronic_ADD", row);
  // A total that is zero, negative, NaN or infinite gives no share to state, so the clause is left
  // out; !(total > 0) also catches NaN.
  if (!(total > 0) || !std::isfinite(total)) return "";
  const struct {
    std::string_view name, acute, chronic;
  } routes[] = {{"inhalation", "Inhalation_ADR", "Inhalation_CADD"},
                {"ingestion", "Ingestion_ADR", "Ingestion_CADD"},
                {"dermal contact", "Dermal_ADR", "Dermal_CADD"}};
  // Starting below zero, any finite share wins the first comparison; with strict >, the earlier
  // route keeps a tie.
  double best = -1;
  std::string_view name;
  for (const auto& r : routes) {
    const double s = result.aggregate.at(acute ? r.acute : r.chronic, row) / total;
    if (std::isfinite(s) && s > best) {
      best = s;
      name = r.name;
    }
  }
  // Reached only when no route had a finite share.
  if (best < 0) return "";
  return ", " + percent(best) + " by " + std::string(name);
}

// ", 69 % from Vinyl floor": the member with the largest share of the
// row's total dose, named as the page's charts name it, by its name (its
// analysis id when it has none). The shares are of the total, so only a
// Total reference value has one.
std::string member_clause(const ReferenceValue& v, const std::vector<MemberCover>& members,
                          const AssessmentResult& result, std::size_t row) {
  if (v.route != RefRoute::Total) return "";
  const bool acute = v.duration == RefDuration::Acute;
  double best = -1;
  std::size_t who = members.size();
  for (const Contribution& c : result.contributions) {
    // The member's share of the row's total, from 0 to 1 as percent() expects, for the duration of
    // the reference value.
    const double s = acute ? c.acute_share : c.chronic_share;
    // Contributions of other rows, or naming a member outside `members`, are passed over; ties
    // keep the first contribution.
    if (c.row == row && c.member < members.size() && std::isfinite(s) && s > best) {
      best = s;
      who = c.member;
    }
  }
  if (who == members.size()) return "";
  const MemberCover& m = members[who];
  return ", " + percent(best) + " from " + (m.name.empty() ? "analysis " + id_text(m.a_id) : m.name);
}

// "the 1e-4 target", or the RfD's bare target.
std::string target_phrase(const ReferenceValue& v) {
  return v.kind == RefKind::RfD ? given(v.target) : "the " + given(v.target) + " target";
}

// One answer sentence, for example "Hazard quotient 1.2 for <age group> (Total, Chronic), 99.37 %
// by inhalation, 69 % from <member>: above 1; also of concern for <rows>." `next_band` adds the
// next target of the same line not passed, and `also` lists the other rows of concern.
std::string answer_sentence(const AssessmentDefinition& def,
                            const std::vector<MemberCover>& members,
                            const AssessmentResult& result, const RiskRow& r,
                            const std::vector<std::size_t>& also,
                            const ReferenceValue* next_band = nullptr) {
  const ReferenceValue& v = def.references[r.reference];
  std::string out = std::string(sentence_ratio_name(v.kind)) + " " + ratio_num(r.ratio, v.target) + " for ";
  if (r.row < kAgeGroupCount)
    out += std::string(kAgeGroups[r.row]) + " (" + std::string(route_name(v.route)) + ", " +
           std::string(duration_name(v.duration)) + ")";
  else
    out += "the general population (all age groups" +
           (v.route == RefRoute::Total ? std::string() : ", " + std::string(route_name(v.route))) + ")";
  out += route_clause(v, result, r.row) + member_clause(v, members, result, r.row) + ": ";
  // A row with no verdict is worded as not of concern.
  const bool concern = r.of_concern && *r.of_concern;
  if (!concern) out += "not ";
  out += v.kind == RefKind::POD ? "below " : "above ";
  out += target_phrase(v);
  if (next_band)
    out += std::string(", not ") + (v.kind == RefKind::POD ? "below " : "above ") +
           target_phrase(*next_band);
  if (!also.empty()) {
    out += "; also of concern for ";
    for (std::size_t k = 0; k < also.size(); ++k) out += (k ? ", " : "") + row_label(also[k]);
  }
  return out + ".";
}

// Eight stacked bar charts, two durations times four route columns, with ids contrib-0 to
// contrib-7 in that order. Each chart has one series per member and one category per age group.
void contributions_section(std::string& out, const std::vector<MemberCover>& members) {
  out += "<section id=\"contributions\"><h2>What each member adds</h2>\n";
  std::vector<std::string> groups(kAgeGroups.begin(), kAgeGroups.end());
  std::vector<std::string> names;
  for (const MemberCover& m : members)
    names.push_back(id_text(m.a_id) + (m.name.empty() ? "" : " " + m.name));
  const struct {
    std::string_view title;
    std::array<std::string_view, 4> columns;
  } durations[] = {
      {"Acute dose rate (ADR)", {"Inhalation_ADR", "Ingestion_ADR", "Dermal_ADR", "Total_Acute_ADR"}},
      {"Chronic dose (CADD)",
       {"Inhalation_CADD", "Ingestion_CADD", "Dermal_CADD", "Total_Chronic_ADD"}}};
  const std::array<std::string_view, 4> routes = {"Inhalation", "Ingestion", "Dermal", "All routes"};
  std::size_t id = 0;
  for (const auto& d : durations) {
    out += "<h3>" + esc(d.title) + " by age group and route</h3>\n<div class=\"side\">\n";
    for (std::size_t k = 0; k < routes.size(); ++k) {
      svg::BarChart ch;
      ch.id = "contrib-" + std::to_string(id++);
      ch.title = std::string(routes[k]) + ": " + std::string(d.title);
      ch.y_label = "Dose (" + std::string(kDoseUnit) + ")";
      ch.y_unit = std::string(kDoseUnit);
      ch.categories = groups;
      ch.series_names = names;
      for (const MemberCover& m : members) {
        std::vector<double> v;
        for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
          // The member's row is found by its label, so a member whose table lacks an age group
          // gets NaN there instead of another group's value.
          const auto row = std::find(m.cover.row_labels.begin(), m.cover.row_labels.end(), kAgeGroups[g]);
          v.push_back(row == m.cover.row_labels.end()
                          ? std::numeric_limits<double>::quiet_NaN()
                          : m.cover.at(d.columns[k], static_cast<std::size_t>(row - m.cover.row_labels.begin())));
        }
        ch.values.push_back(std::move(v));
      }
      out += svg::stacked_bar_chart(ch);
    }
    out += "</div>\n";
  }
  out += "</section>\n";
}

// One target bar chart per reference value, id ratio-<index>, with a bar for each of its risk
// rows.
void ratios_section(std::string& out, const AssessmentDefinition& def,
                    const AssessmentResult& result) {
  out += "<section id=\"ratios\"><h2>Ratios against their targets</h2>\n<div class=\"side\">\n";
  for (std::size_t k = 0; k < def.references.size(); ++k) {
    const ReferenceValue& v = def.references[k];
    svg::TargetBarChart ch;
    ch.id = "ratio-" + std::to_string(k);
    ch.title = reference_title(v) + " (" + std::string(kind_name(v.kind)) + " " + given(v.value) +
               (v.kind == RefKind::CSF ? " per " : " ") + std::string(kDoseUnit) + ")";
    ch.y_label = std::string(ratio_name(v.kind));
    ch.target = v.target;
    ch.target_label = "target " + given(v.target);
    // Bars within 10 % of the target meet its line on the chart: their
    // values said in words, with the digits that tell the side.
    std::string near;
    for (const RiskRow& r : result.risk) {
      if (r.reference != k) continue;
      ch.categories.push_back(row_label(r.row));
      ch.values.push_back(r.ratio);
      // Bar verdict codes: -1 no verdict, 1 of concern, 0 not of concern.
      ch.verdicts.push_back(!r.of_concern ? -1 : *r.of_concern ? 1 : 0);
      // Only rows with a verdict and a finite ratio are checked. Example: target 1 and ratio 1.05
      // give |1.05 - 1| = 0.05 <= 0.1, so the row is listed with the digits that show its side.
      if (r.of_concern && std::isfinite(r.ratio) && std::fabs(r.ratio / v.target - 1) <= 0.1)
        near += (near.empty() ? "" : "; ") + row_label(r.row) + " " + ratio_num(r.ratio, v.target) +
                (*r.of_concern ? ", of concern" : ", not of concern");
    }
    ch.note = "Of concern " + concern_rule(v) + ".";
    if (!near.empty()) ch.note += " At the target (within 10 %): " + near + ".";
    if (v.duration == RefDuration::Lifetime) ch.note += " " + lifetime_note();
    if (!v.source.empty()) ch.note += " Source: " + v.source;
    out += svg::target_bar_chart(ch);
  }
  out += "</div>\n</section>\n";
}

// The cumulative distribution of the aggregate `column` over the
// iterations, by age group or (`lifetime`) of the lifetime dose, with each
// reference value's dose marked where its ratio reaches the target.
std::string distribution_chart(const AssessmentDefinition& def, const AssessmentResult& result,
                               const AssessmentIterations& its, std::string_view column,
                               bool lifetime, std::string id) {
  // `column` must be one of kCoverColumns: the search stops only at a match, and k then picks its
  // cells in the iteration arrays.
  std::size_t k = 0;
  while (kCoverColumns[k] != column) ++k;
  svg::LineChart ch;
  ch.id = std::move(id);
  ch.title = "Cumulative distribution of the aggregate " +
             (lifetime ? "lifetime dose (" + std::string(kLifetimeRow) + ", " + std::string(column) + ")"
                       : std::string(column));
  ch.x_label = std::string(column) + " (" + std::string(kDoseUnit) + ")";
  ch.x_unit = std::string(kDoseUnit);
  ch.y_label = "Share of iterations at or below";
  ch.x_scale = svg::Scale::Auto;
  ch.y_scale = svg::Scale::Linear;
  ch.y_lo = 0;
  ch.y_hi = 1;
  ch.steps = true;
  ch.height = 340;
  if (lifetime)
    ch.series.push_back(cdf_series(std::string(kLifetimeRow), its.aggregate[cover_cell(k, kAgeGroupCount)]));
  else
    for (std::size_t g = 0; g < kAgeGroupCount; ++g)
      ch.series.push_back(cdf_series(std::string(kAgeGroups[g]), its.aggregate[cover_cell(k, g)]));
  std::string note;
  for (std::size_t j = 0; j < def.references.size(); ++j) {
    const ReferenceValue& v = def.references[j];
    // Only reference values measured on this column, and only lifetime ones on the lifetime chart
    // (and none on the others), are marked here.
    if (dose_column(v.route, v.duration) != column || (v.duration == RefDuration::Lifetime) != lifetime)
      continue;
    const double dose = reference_dose(v);
    // The reference dose on each curve: the share of iterations at or
    // below it, the rest being of concern.
    for (std::size_t r = 0; r < result.risk.size(); ++r)
      if (result.risk[r].reference == j && std::isfinite(its.risk[r].probability_of_concern))
        ch.marks.push_back({dose, 1.0 - its.risk[r].probability_of_concern,
                            lifetime ? 0 : result.risk[r].row});
    // Set again for each matching reference value, always to the same text.
    ch.mark_label = "reference dose";
    note += "The " + std::string(kind_name(v.kind)) + " reference dose, " + num(dose) + " " +
            std::string(kDoseUnit) + ", is where the " + std::string(ratio_name(v.kind)) +
            " reaches its target " + given(v.target) + "; the probability of concern is the share "
            "of iterations above it: ";
    std::string shares;
    for (std::size_t r = 0; r < result.risk.size(); ++r) {
      if (result.risk[r].reference != j) continue;
      if (!shares.empty()) shares += ", ";
      shares += row_label(result.risk[r].row) + " " + percent(its.risk[r].probability_of_concern);
    }
    note += shares + ". ";
  }
  if (lifetime) note += lifetime_note() + " ";
  // Said only where the axis is logarithmic (the chart's rule for Auto).
  svg::Extent e;
  for (const svg::Series& sr : ch.series) e.add(sr.x);
  for (const svg::Mark& m : ch.marks) e.add(m.x);
  // The same test the chart applies to an Auto axis, over the same points, so the note appears
  // just when the axis is drawn logarithmic.
  if (e.finite > 0 && e.lo >= 0 && e.hi / e.min_positive >= svg::kAutoLogRatio)
    note += "The dose axis is logarithmic: the doses span three decades or more.";
  ch.note = note;
  return svg::line_chart(ch);
}

void probabilistic_section(std::string& out, const AssessmentDefinition& def,
                           const AssessmentResult& result, const AssessmentIterations& its) {
  out += "<section id=\"probabilistic\"><h2>Over the iterations</h2>\n<p>" +
         std::to_string(its.iterations) +
         " iterations, paired across the members: iteration i of every member is the same person "
         "(the receptor parameters they sample alike take the same values), so the aggregate is "
         "added up iteration by iteration.</p>\n";
  out += "<div class=\"keep\"><table class=\"spread\"><caption>The aggregate total doses ("
         + std::string(kDoseUnit) + ")</caption><thead><tr><th class=\"text\">Age group</th>"
         "<th class=\"text\">Dose</th><th>Deterministic</th><th>P5</th><th>P50</th><th>P95</th>"
         "<th>P99</th></tr></thead><tbody>\n";
  // Two rows per age group, acute then chronic, each with the deterministic total and its
  // percentiles over the iterations.
  for (std::size_t g = 0; g < kAgeGroupCount; ++g)
    for (RefDuration d : {RefDuration::Acute, RefDuration::Chronic}) {
      std::size_t k = 0;
      while (kCoverColumns[k] != kind_column(d)) ++k;
      const SpreadSummary& s = its.doses[cover_cell(k, g)];
      out += "<tr><td class=\"text\">" + std::string(kAgeGroups[g]) + "</td><td class=\"text\">" +
             std::string(kind_column(d)) + "</td><td>" + num(result.aggregate.at(kind_column(d), g)) +
             "</td>";
      for (double p : s.percentiles) out += "<td>" + num(p) + "</td>";
      out += "</tr>\n";
    }
  out += "</tbody></table></div>\n";

  // A CDF per dose a reference value applies to, the reference doses
  // marked: the age groups' doses, and the lifetime dose where some
  // iteration puts its risk of concern (else its curve says nothing the
  // tables do not).
  std::vector<std::pair<std::string_view, bool>> columns;  // column, lifetime
  for (std::size_t j = 0; j < def.references.size(); ++j) {
    const ReferenceValue& v = def.references[j];
    const bool lifetime = v.duration == RefDuration::Lifetime;
    if (lifetime) {
      bool concern = false;
      for (std::size_t r = 0; r < result.risk.size(); ++r)
        concern = concern || (result.risk[r].reference == j &&
                              ((result.risk[r].of_concern && *result.risk[r].of_concern) ||
                               its.risk[r].probability_of_concern > 0));
      if (!concern) continue;
    }
    const std::pair<std::string_view, bool> c{dose_column(v.route, v.duration), lifetime};
    // Reference values sharing a dose column and lifetime flag share one chart, in the order their
    // first one appears.
    if (std::find(columns.begin(), columns.end(), c) == columns.end()) columns.push_back(c);
  }
  for (std::size_t c = 0; c < columns.size(); ++c)
    out += distribution_chart(def, result, its, columns[c].first, columns[c].second,
                              "agg-cdf-" + std::to_string(c));

  out += "<table class=\"spread\"><caption>Ratios over the iterations</caption><thead><tr>"
         "<th class=\"text\">Reference value</th><th class=\"text\">Age group</th>"
         "<th>Deterministic</th><th>P5</th><th>P50</th><th>P95</th><th>P99</th>"
         "<th>Probability of concern</th></tr></thead><tbody>\n";
  for (std::size_t r = 0; r < result.risk.size(); ++r) {
    const ReferenceValue& v = def.references[result.risk[r].reference];
    out += "<tr><td class=\"text\">" + esc(reference_title(v)) + "</td><td class=\"text\">" +
           esc(row_label(result.risk[r].row)) + "</td><td>" +
           ratio_num(result.risk[r].ratio, v.target) + "</td>";
    // Percentiles of a ratio carry the digits that tell their side of the target, as the base case
    // does.
    for (double p : its.risk[r].percentiles) out += "<td>" + ratio_num(p, v.target) + "</td>";
    out += "<td>" + concern_text(its.risk[r]) + "</td></tr>\n";
  }
  for (std::size_t h = 0; h < result.hazard.size(); ++h) {
    out += "<tr><td class=\"text\">Hazard index, " +
           std::string(duration_name(result.hazard[h].duration)) + "</td><td class=\"text\">" +
           std::string(kAgeGroups[result.hazard[h].age_group]) + "</td><td>" +
           ratio_num(result.hazard[h].index, 1.0) + "</td>";
    for (double p : its.hazard[h].percentiles) out += "<td>" + ratio_num(p, 1.0) + "</td>";
    out += "<td>" + concern_text(its.hazard[h]) + "</td></tr>\n";
  }
  out += "</tbody></table>\n</section>\n";
}

// One row per risk row, in result order, with the reference value's inputs as given and the base
// case's dose and ratio.
void details_section(std::string& out, const AssessmentDefinition& def,
                     const AssessmentResult& result) {
  out += "<section id=\"details\"><h2>Reference values and doses</h2>\n"
         "<table class=\"risk\"><thead><tr><th class=\"text\">Route</th><th class=\"text\">Duration"
         "</th><th class=\"text\">Age group</th><th class=\"text\">Kind</th><th>Value</th>"
         "<th>Target</th><th>Dose, " + std::string(kDoseUnit) + "</th><th>Ratio</th>"
         "<th class=\"text\">Source</th></tr></thead><tbody>\n";
  bool lifetime = false;
  for (const RiskRow& r : result.risk) {
    const ReferenceValue& v = def.references[r.reference];
    out += "<tr><td class=\"text\">" + std::string(route_name(v.route)) + "</td><td class=\"text\">" +
           std::string(duration_name(v.duration)) + "</td><td class=\"text\">" + esc(row_label(r.row)) +
           "</td><td class=\"text\">" + std::string(kind_name(v.kind)) + "</td><td>" + given(v.value) +
           "</td><td>" + given(v.target) + "</td><td>" + num(r.dose) + "</td>" +
           verdict_cell(r.of_concern, ratio_num(r.ratio, v.target)) + "<td class=\"text\">" +
           esc(v.source) + "</td></tr>\n";
    // Records whether the lifetime note is needed below the table.
    lifetime = lifetime || r.row == kAgeGroupCount;
  }
  out += "</tbody></table>\n";
  if (lifetime) out += "<p class=\"note\">" + esc(lifetime_note()) + "</p>\n";
  out += "</section>\n";
}

}  // namespace

// The page's file name, made from the assessment id alone.
std::string assessment_page_name(std::int64_t id) {
  return "DUV_Report_Assessment_ID_" + std::to_string(id) + ".html";
}

// A one-line verdict, for example "of concern for <group>, <group> (HQ, Total, Chronic; hazard
// index, Chronic)". Age groups and reasons are each listed once, in the order first met.
std::string assessment_verdict(const AssessmentDefinition& def, const AssessmentResult& result) {
  std::vector<std::string> groups, what;
  bool unknown = false;
  auto note = [&](std::size_t row, const std::string& w) {
    const std::string g = row_label(row);
    if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
    if (std::find(what.begin(), what.end(), w) == what.end()) what.push_back(w);
  };
  for (const RiskRow& r : result.risk) {
    // A risk row with no verdict does not change the groups listed; it only changes the wording
    // when none is of concern.
    if (!r.of_concern) unknown = true;
    else if (*r.of_concern) note(r.row, reference_title(def.references[r.reference]));
  }
  for (const HazardIndex& h : result.hazard)
    if (h.of_concern && *h.of_concern)
      note(h.age_group, "hazard index, " + std::string(duration_name(h.duration)));
  // Returned whenever there are no risk rows, even though the loops have run.
  if (result.risk.empty()) return "no reference value: doses only";
  if (groups.empty())
    return unknown ? "not of concern where a ratio could be formed" : "not of concern for any age group";
  std::string out = "of concern for ";
  for (std::size_t k = 0; k < groups.size(); ++k) out += (k ? ", " : "") + groups[k];
  out += " (";
  for (std::size_t k = 0; k < what.size(); ++k) out += (k ? "; " : "") + what[k];
  return out + ")";
}

// Two targets of one reference value: a row of the table giving bands.
bool bands_of_one_value(const ReferenceValue& a, const ReferenceValue& b) {
  // Every field but the target: bands are several targets written on one line for the same value.
  return a.line == b.line && a.route == b.route && a.duration == b.duration && a.kind == b.kind &&
         a.age_group == b.age_group && a.value == b.value;
}

// One sentence per reference value of concern, placed at its row furthest past the target; with no
// sentence, one for the ratio closest to its target. With CSF bands 1e-6, 1e-5 and 1e-4 and a risk
// of 3e-5, the passed bands lie 30 and 3 past their targets. Only the 1e-5 band, passed more
// narrowly, gives a sentence, and 1e-4 is named as the next band, not passed.
std::vector<std::string> assessment_answer(const AssessmentDefinition& def,
                                           const std::vector<MemberCover>& members,
                                           const AssessmentResult& result) {
  std::vector<std::string> out;
  // Each reference value of concern at its row furthest past the target.
  // A line with several targets (bands) gives one sentence: the strictest
  // target passed, and the next one not passed at that row.
  struct Worst {
    // The row furthest past the target, its distance in `toward`, and every row of concern for
    // this reference value.
    const RiskRow* row = nullptr;
    std::vector<std::size_t> rows;
    double toward = 0;
  };
  std::vector<Worst> worst(def.references.size());
  for (const RiskRow& r : result.risk) {
    const ReferenceValue& v = def.references[r.reference];
    if (!r.of_concern || !*r.of_concern) continue;
    Worst& w = worst[r.reference];
    w.rows.push_back(r.row);
    const double t = toward_target(v.kind, r.ratio, v.target);
    // Strict >, so the first row keeps a tie, and a NaN distance never replaces a row.
    if (!w.row || t > w.toward) {
      w.row = &r;
      w.toward = t;
    }
  }
  for (std::size_t k = 0; k < def.references.size(); ++k) {
    if (!worst[k].row) continue;
    bool stricter = false;  // another target of the line is passed more narrowly
    for (std::size_t j = 0; j < def.references.size(); ++j)
      stricter = stricter || (j != k && bands_of_one_value(def.references[j], def.references[k]) &&
                              worst[j].row && worst[j].toward < worst[k].toward);
    // Equal distances mark neither band as passed more narrowly, so both give a sentence.
    if (stricter) continue;
    const RiskRow& at = *worst[k].row;
    const ReferenceValue* next = nullptr;
    double next_toward = 0;
    // The next band: a target of the same line, at the same row, with a verdict of not of concern,
    // chosen as the one closest to its target.
    for (const RiskRow& r : result.risk) {
      const ReferenceValue& v = def.references[r.reference];
      if (r.reference == k || !bands_of_one_value(v, def.references[k]) || r.row != at.row ||
          !r.of_concern || *r.of_concern)
        continue;
      const double t = toward_target(v.kind, r.ratio, v.target);
      if (!next || t > next_toward) {
        next = &v;
        next_toward = t;
      }
    }
    std::vector<std::size_t> rows = worst[k].rows;
    // The sentence's own row was added to `rows` above, so the find always succeeds; the rest
    // become the "also of concern" list.
    rows.erase(std::find(rows.begin(), rows.end(), at.row));
    out.push_back(answer_sentence(def, members, result, at, rows, next));
  }
  if (!out.empty()) return out;
  // None is: the ratio that comes closest to its target.
  const RiskRow* closest = nullptr;
  double near = -1;
  for (const RiskRow& r : result.risk) {
    // Only rows with a verdict compete. Starting below zero, the first non-NaN distance wins, and
    // with no such row there is no sentence.
    if (!r.of_concern) continue;
    const ReferenceValue& v = def.references[r.reference];
    const double t = toward_target(v.kind, r.ratio, v.target);
    if (!std::isnan(t) && t > near) {
      near = t;
      closest = &r;
    }
  }
  if (closest) out.push_back(answer_sentence(def, members, result, *closest, {}));
  return out;
}

// Member names link to their own pages only where member_pages is true at their index; a shorter
// vector means the members past its end are not linked.
std::string assessment_page(const AssessmentDefinition& def,
                            const std::vector<MemberCover>& members,
                            const AssessmentResult& result, const AssessmentIterations* its,
                            const std::vector<bool>& member_pages, const ReportContext& ctx) {
  const std::string title = "Assessment " + std::to_string(def.id) + ": " + def.name;
  std::string out = report_page_open(title);
  out += "<style>";
  out += assessment_css();
  out += "</style>\n";
  out += "<nav><a href=\"";
  out += kReportIndexName;
  out += "\">All assessments and analyses of the run</a></nav>\n<header><h1>" + esc(title) +
         "</h1><p class=\"meta\">Members: ";
  for (std::size_t m = 0; m < members.size(); ++m) {
    if (m) out += ", ";
    const std::string id = id_text(members[m].a_id);
    const std::string label = "analysis " + id + (members[m].name.empty() ? "" : " (" + members[m].name + ")");
    if (m < member_pages.size() && member_pages[m])
      out += "<a href=\"" + esc(report_page_name(id)) + "\">" + esc(label) + "</a>";
    else
      out += esc(label);
  }
  // The header ends with the iteration count, or "deterministic" when no iterations are given.
  out += its ? " \u00B7 " + std::to_string(its->iterations) + " iterations" : std::string(" \u00B7 deterministic");
  out += "</p></header>\n";
  answer_section(out, def, members, result, its);
  ratios_section(out, def, result);
  if (its) probabilistic_section(out, def, result, *its);
  contributions_section(out, members);
  details_section(out, def, result);
  out += report_page_close(ctx);
  return out;
}

}  // namespace duv
