// Which valid access-log lines count: with --pages only page views, as web
// analysts count them (a GET or POST of a page, answered with a success, from
// a person's browser); with --site only those of the sites named; and never
// those that the user's own --exclude-path and --exclude-agent leave out.
#ifndef PAGEHIT_EXTRACT_PAGE_VIEW_H
#define PAGEHIT_EXTRACT_PAGE_VIEW_H

#include "extract/text_hash.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CountRules
{
  // Only the lines of these sites, "host" or "host:port", in any case.
  std::vector<std::string> sites;
  // Page views only.
  bool pages = false;
  // Not the lines whose path starts with one of these, nor those whose agent
  // holds one of these words (in any case).
  std::vector<std::string> excludedPaths;
  std::vector<std::string> excludedAgents;

  bool Any() const
  {
    return !sites.empty() || pages || !excludedPaths.empty() || !excludedAgents.empty();
  }
};

// What a valid line counts as: counted, or the one reason it is left out, the
// first rule in this order that it breaks. The site comes first: another
// site's lines are none of this one's. Then the page-view rules: the
// request's method and target, then its status, so that every failed request,
// of a page or an asset, is not a success as the status column shows it (a
// 404 for /favicon.ico from Googlebot is not a success); then its path. The
// agent, the client's word about itself, comes last: the crawlers and tools
// are the lines that the agent rule alone leaves out. The order is also that
// of cost, cheapest first, so that most lines left out never have their agent
// read. The user's own rules come after these, each in the order given.
enum class LineVerdict : std::uint8_t
{
  Counted,
  // Not of a site that --site names, or of none (a log without sites).
  OtherSite,
  // Neither GET nor POST, or a target that is neither a path ("/...") nor an
  // absolute http or https URL: HEAD, OPTIONS *, CONNECT, PRI *, "-", TLS bytes.
  NotPageRequest,
  // Answered with neither 2xx nor 304.
  NotSuccess,
  // A path of kProgramPaths (page_view_rules.h).
  ProgramPath,
  // The last segment of the path has an extension of kAssetExtensions.
  StaticAsset,
  // Or of kDownloadExtensions.
  Download,
  // The agent is empty or "-", holds a word of kProgramWords or starts with
  // one of kToolPrefixes.
  CrawlerOrTool,
  // The first of the user's rules, its --exclude-path options and then its
  // --exclude-agent ones, in the order given: rule i leaves a line out as
  // Excluded + i (ExcludedBy).
  Excluded,
};

inline constexpr std::size_t kBuiltInVerdicts = static_cast<std::size_t>(LineVerdict::Excluded);
// The user's rules are numbered in the verdict's byte.
inline constexpr std::size_t kMaxExcludes = 200;

constexpr LineVerdict ExcludedBy(std::size_t rule)
{
  return static_cast<LineVerdict>(kBuiltInVerdicts + rule);
}

// The path of a request, for the rules and for --top: its target's (the text
// after the method, up to the next space) without the query or fragment; for
// an absolute http or https URL, what follows the host ("/" without more).
// Empty for any other target: "*", "example.com:443", none.
std::string_view RequestPath(std::string_view request);

// Verdicts on texts, each found by its text: a log holds few distinct
// requests, paths and agents, and each is judged once. A text has a few places by
// its hash; where all are taken by others, it takes the first one's.
template<typename Verdict>
class KeptVerdicts
{
public:
  // slots: a power of two, or 0 for verdicts never asked.
  explicit KeptVerdicts(std::size_t slots) : slots_(slots) {}

  // The verdict on text, judge(text) the first time.
  template<typename Judge>
  Verdict Find(std::string_view text, Judge judge)
  {
    const std::uint64_t hash = TextHash(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t place = 0; place < kPlaces; ++place) {
      Slot& slot = slots_[(hash + place) & mask];
      if (slot.taken && slot.hash == hash && slot.text == text) {
        return slot.verdict;
      }
      if (!slot.taken) {
        return Keep(slot, hash, text, judge);
      }
    }
    return Keep(slots_[hash & mask], hash, text, judge);
  }

private:
  static constexpr std::size_t kPlaces = 4;

  struct Slot
  {
    bool taken = false;
    std::uint64_t hash = 0;
    std::string text;
    Verdict verdict{};
  };

  template<typename Judge>
  static Verdict Keep(Slot& slot, std::uint64_t hash, std::string_view text, Judge judge)
  {
    slot.taken = true;
    slot.hash = hash;
    slot.text.assign(text);
    slot.verdict = judge(text);
    return slot.verdict;
  }

  std::vector<Slot> slots_;
};

// Gives the verdict on lines by a set of rules; one per thread, as it keeps
// its verdicts on the requests, paths and agents it met.
class LineJudge
{
public:
  explicit LineJudge(CountRules rules);

  // site: the line's site, its "host:port" field, or empty. request: the
  // text between the request's quotes, as logged (not unescaped). status: the
  // three-digit status. afterSize: the rest of the line after the size field:
  // empty in Common Log Format, ' "referer" "agent"' and maybe more fields in
  // Combined. The agent is the text after the referer's closing '" "', up to
  // the first quote that no backslash escapes and that the end or a space
  // follows, or up to the end. Without a referer and an agent field there,
  // the agent rules do not apply.
  LineVerdict operator()(std::string_view site,
                         std::string_view request,
                         int status,
                         std::string_view afterSize);

private:
  // What the rules on a path or an agent say: the page-view rules' verdict
  // (with --pages) and the user's.
  struct Verdicts
  {
    LineVerdict page = LineVerdict::Counted;
    LineVerdict excluded = LineVerdict::Counted;
  };

  bool IsCountedSite(std::string_view site) const;
  Verdicts JudgePath(std::string_view path) const;
  Verdicts JudgeAgent(std::string_view agent) const;

  CountRules rules_;
  // The sites and the words of --exclude-agent in lowercase.
  std::vector<std::string> sites_;
  std::vector<std::string> agentWords_;
  bool pathRules_;  // whether a rule on paths applies
  bool agentRules_; // and on agents
  KeptVerdicts<Verdicts> requests_;
  KeptVerdicts<Verdicts> paths_;
  KeptVerdicts<Verdicts> agents_;
};

#endif
