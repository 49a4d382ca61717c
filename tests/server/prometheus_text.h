// A strict reader of the Prometheus text exposition format (version 0.0.4) for the tests of
// the metrics page: the syntax of every line, a TYPE before a family's samples and once only,
// each family's samples together, no series twice, the naming conventions (a counter ends in
// _total; base units: _seconds and _bytes, never milliseconds or kilobytes) and whole
// histograms (cumulative buckets ending in +Inf, _count equal to the +Inf bucket, a _sum).
#pragma once
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bsvtest {

// Reads a metrics page line by line into a map of families, then checks the histograms once the
// last line is in. HELP and TYPE lines create a family and make it the current one; a sample line
// is split into name, labels and value and must belong to that current family. Parsing ends at the
// first fault with a message, and the map then holds what was read before it. PromValue looks up
// one series in a map filled this way.
struct PromSample {
  std::string name;
  std::map<std::string, std::string> labels;
  double value = 0;
};

// An empty type means that no TYPE line has been read, and an empty help that no HELP line has;
// the parser finds repeats by this. The samples stay in page order, which the histogram check
// depends on.
struct PromFamily {
  std::string type, help;
  std::vector<PromSample> samples;
};

namespace prom_detail {

inline bool NameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
inline bool NameChar(char c) { return NameStart(c) || (c >= '0' && c <= '9'); }
// The empty name is refused before n[0] is read. With label set, a colon and a leading "__" are
// refused too: "job:rate" is a valid metric name but not a valid label name.
inline bool ValidName(std::string_view n, bool label) {
  if (n.empty() || !NameStart(n[0]) || (label && n[0] == ':')) return false;
  for (char c : n)
    if (!NameChar(c) || (label && c == ':')) return false;
  return !(label && n.substr(0, 2) == "__");
}
inline bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}
// The whole text must be one number. On false, v may already have been overwritten, so callers
// must not use it.
inline bool ParseValue(std::string_view text, double& v) {
  if (text == "+Inf") v = std::numeric_limits<double>::infinity();
  else if (text == "-Inf") v = -std::numeric_limits<double>::infinity();
  else if (text == "NaN") v = std::numeric_limits<double>::quiet_NaN();
  else {
    if (text.empty()) return false;
    std::string s(text);
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    // strtod stops at the first character it cannot use, so "1.5x" ends early and is refused here.
    if (end != s.c_str() + s.size()) return false;
    // strtod also takes leading blanks, hexadecimal and words such as "inf" or "nan"; this loop
    // refuses those, so that just the three spellings above stand for special values.
    for (char c : s)
      if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return false;
  }
  return true;
}
// The family a sample name belongs to, given the families typed so far.
inline std::string FamilyOf(const std::string& name, const std::map<std::string, PromFamily>& families) {
  // The exact name goes first: a gauge typed as "jobs_count" is its own family, even beside a
  // histogram "jobs".
  if (families.count(name)) return name;
  for (const char* suffix : {"_bucket", "_sum", "_count"})
    if (EndsWith(name, suffix)) {
      std::string base = name.substr(0, name.size() - std::string_view(suffix).size());
      auto it = families.find(base);
      // "latency_seconds_bucket" gives the base "latency_seconds", which counts just when it is
      // typed as a histogram or summary. Under a counter or gauge the suffix has no meaning, and
      // the sample stays without a family.
      if (it != families.end() && (it->second.type == "histogram" || it->second.type == "summary")) return base;
    }
  return {};
}

}  // namespace prom_detail

// Reads the text into families by name; the first fault found, or empty when there is none.
inline std::string ParsePrometheusText(std::string_view text, std::map<std::string, PromFamily>& out) {
  using namespace prom_detail;
  out.clear();
  if (text.empty()) return "empty";
  // The loop below relies on this: with a line end as the last character, find() succeeds for each
  // line and at = end + 1 cannot wrap around from npos.
  if (text.back() != '\n') return "the last line has no line end";
  // done_families holds the families the page has moved on from; series holds one key for each
  // sample accepted so far.
  std::set<std::string> done_families, series;
  std::string current;
  int number = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    std::string where = "line " + std::to_string(++number) + ": ";
    if (line.find('\r') != std::string_view::npos) return where + "a CR";
    if (line.empty()) continue;
    if (line[0] == '#') {
      if (line.substr(0, 7) != "# HELP " && line.substr(0, 7) != "# TYPE ") continue;  // a plain comment
      // Both prefixes were compared just above, so the third character is either 'T' or 'H'.
      bool is_type = line[2] == 'T';
      std::string_view rest = line.substr(7);
      std::size_t sp = rest.find(' ');
      std::string name(rest.substr(0, sp));
      std::string_view what = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
      if (!ValidName(name, false)) return where + "bad metric name in " + std::string(line.substr(0, 6));
      if (done_families.count(name) && name != current) return where + name + " again after other families";
      // A HELP line alone creates the family too, with its type still empty; the sample check has
      // to look at the type and not just at the presence of the family.
      PromFamily& f = out[name];
      if (is_type) {
        if (!f.type.empty()) return where + "a second TYPE for " + name;
        if (!f.samples.empty()) return where + "TYPE after the samples of " + name;
        if (what != "counter" && what != "gauge" && what != "histogram" && what != "summary" && what != "untyped")
          return where + "unknown type " + std::string(what);
        f.type = what;
        if (f.type == "counter" && !EndsWith(name, "_total")) return where + "a counter not ending in _total: " + name;
      } else {
        if (!f.help.empty()) return where + "a second HELP for " + name;
        // An empty help text is kept as one space, or a second HELP line for the same name would
        // go unnoticed.
        f.help = what.empty() ? " " : what;
      }
      // A family is closed as soon as a comment line names another one. After the lines of a and
      // then b, a further HELP or TYPE for a is refused.
      if (!current.empty() && current != name) done_families.insert(current);
      current = name;
      continue;
    }
    // name{labels} value [timestamp]
    std::size_t i = 0;
    while (i < line.size() && NameChar(line[i])) ++i;
    PromSample s;
    s.name = line.substr(0, i);
    // The scan above also takes digits at the start, so "9lives" is read whole and refused here,
    // as is a line with no name.
    if (!ValidName(s.name, false)) return where + "bad metric name";
    std::string key;
    if (i < line.size() && line[i] == '{') {
      ++i;
      for (;;) {
        // Testing for the brace at the top of the loop allows both "{}" and a comma after the last
        // label, as in {a="1",}.
        if (i < line.size() && line[i] == '}') {
          ++i;
          break;
        }
        std::size_t n = i;
        while (i < line.size() && NameChar(line[i])) ++i;
        std::string label(line.substr(n, i - n));
        if (!ValidName(label, true)) return where + "bad label name '" + label + "'";
        // The length is tested first, so that reading the '=' and the quote stays inside the line.
        if (i + 1 >= line.size() || line[i] != '=' || line[i + 1] != '"') return where + "label value not quoted";
        i += 2;
        std::string value;
        for (;;) {
          if (i >= line.size()) return where + "label value not closed";
          char c = line[i++];
          if (c == '"') break;
          // The escape is taken together with the character after it, so an escaped quote does not
          // end the value.
          if (c == '\\') {
            if (i >= line.size()) return where + "escape at the end";
            char e = line[i++];
            if (e == '\\') value += '\\';
            else if (e == '"') value += '"';
            else if (e == 'n') value += '\n';
            else return where + "bad escape \\" + std::string(1, e);
          } else {
            value += c;
          }
        }
        if (s.labels.count(label)) return where + "label " + label + " twice";
        s.labels[label] = value;
        if (i < line.size() && line[i] == ',') ++i;
        else if (i >= line.size() || line[i] != '}') return where + "no ',' or '}' after a label";
      }
    }
    // Exactly one space separates the value: with two, the text up to the next space is empty and
    // ParseValue refuses it.
    if (i >= line.size() || line[i] != ' ') return where + "no space before the value";
    std::string_view rest = line.substr(i + 1);
    std::size_t sp = rest.find(' ');
    if (!ParseValue(rest.substr(0, sp), s.value)) return where + "bad value '" + std::string(rest.substr(0, sp)) + "'";
    if (sp != std::string_view::npos) {
      std::string_view ts = rest.substr(sp + 1);
      if (ts.empty() || ts.find_first_not_of("-0123456789") != std::string_view::npos) return where + "bad timestamp";
    }
    std::string family = FamilyOf(s.name, out);
    // The empty name is tested first, since out[""] would otherwise add a family of that name to
    // the result.
    if (family.empty() || out[family].type.empty()) return where + "a sample of " + s.name + " before its TYPE";
    if (family != current) return where + s.name + " apart from its family's other lines";
    for (const char* unit : {"milliseconds", "_ms", "microseconds", "kilobytes", "_kb", "megabytes", "_mb"})
      if (s.name.find(unit) != std::string::npos) return where + "not a base unit: " + s.name;
    // The unit may be followed only by a suffix of the format: "wait_seconds_total" leaves
    // "_total" and passes, "wait_seconds_max" leaves "_max" and fails.
    for (const char* unit : {"_seconds", "_bytes"}) {
      std::size_t u = s.name.find(unit);
      if (u == std::string::npos) continue;
      std::string after = s.name.substr(u + std::string_view(unit).size());
      if (!after.empty() && after != "_total" && after != "_bucket" && after != "_sum" && after != "_count")
        return where + "the unit is not the end of the name: " + s.name;
    }
    // Written as a negation so that NaN, for which each comparison is false, is refused too.
    if (out[family].type == "counter" && !(s.value >= 0)) return where + "a counter below 0";
    // The map keeps labels sorted, so {a="1",b="2"} and {b="2",a="1"} give the same key and count
    // as one series. le is part of the key, which keeps the buckets of a histogram apart.
    for (const auto& [k, v] : s.labels) key += k + "=" + v + "\x1f";
    if (!series.insert(s.name + "\x1e" + key).second) return where + "the series " + s.name + " twice";
    out[family].samples.push_back(std::move(s));
  }
  // Whole histograms.
  for (const auto& [name, f] : out) {
    if (f.type != "histogram") continue;
    struct Parts {
      // Pairs of upper bound and cumulative count, left in page order so that the checks below can
      // see a wrong order.
      std::vector<std::pair<double, double>> buckets;
      bool sum = false, count = false;
      double count_value = 0;
    };
    // One histogram family can hold several histograms; those lines belong together whose labels
    // are equal once le is taken out.
    std::map<std::string, Parts> by_labels;
    for (const PromSample& s : f.samples) {
      std::map<std::string, std::string> rest = s.labels;
      std::string le = rest.count("le") ? rest["le"] : "";
      rest.erase("le");
      std::string key;
      for (const auto& [k, v] : rest) key += k + "=" + v + ",";
      Parts& p = by_labels[key];
      if (s.name == name + "_bucket") {
        double bound = 0;
        if (le.empty() || !ParseValue(le, bound)) return name + ": a bucket without a valid le";
        p.buckets.emplace_back(bound, s.value);
      } else if (s.name == name + "_sum") {
        p.sum = true;
      } else if (s.name == name + "_count") {
        p.count = true;
        p.count_value = s.value;
      } else {
        // A sample under the bare family name, such as "wait_seconds 3" for a histogram, ends up
        // here.
        return name + ": a histogram line " + s.name;
      }
    }
    for (const auto& [key, p] : by_labels) {
      if (p.buckets.empty() || !std::isinf(p.buckets.back().first)) return name + "{" + key + "}: no +Inf bucket last";
      for (std::size_t i = 1; i < p.buckets.size(); ++i) {
        // Bounds are compared as numbers: "0.5" and "0.50" are two series by their text but the
        // same bound, and fail here. A NaN bound fails as well.
        if (!(p.buckets[i].first > p.buckets[i - 1].first)) return name + "{" + key + "}: bounds not rising";
        // Counts of 3, 5, 5 pass, while 3, 5, 4 fail, since a higher bound includes what the lower
        // ones counted.
        if (p.buckets[i].second < p.buckets[i - 1].second) return name + "{" + key + "}: buckets not cumulative";
      }
      if (!p.sum || !p.count) return name + "{" + key + "}: no _sum or no _count";
      if (p.count_value != p.buckets.back().second) return name + "{" + key + "}: _count is not the +Inf bucket";
    }
  }
  return {};
}

// The value of one series (labels as "k=v" pairs, all of them), or NaN when there is none.
inline double PromValue(const std::map<std::string, PromFamily>& families, const std::string& name,
                        const std::map<std::string, std::string>& labels = {}) {
  // The sample's own name is compared, not the family's, so "wait_seconds_count" can be asked for
  // directly. The labels must match as a whole; a subset finds nothing.
  for (const auto& [family, f] : families)
    for (const PromSample& s : f.samples)
      if (s.name == name && s.labels == labels) return s.value;
  // NaN equals nothing, itself included, so an equality check on a missing series fails. A series
  // whose value is NaN looks the same as a missing one.
  return NAN;
}

}  // namespace bsvtest
