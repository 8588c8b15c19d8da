#include "extract/page_view.h"

#include "extract/line_scanner.h"
#include "extract/page_view_rules.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace {

// The requests, paths and agents whose verdicts a thread keeps: a log holds
// a few hundred agents, and a few thousand paths.
constexpr std::size_t kRequestVerdictsKept = 4096;
constexpr std::size_t kPathVerdictsKept = 4096;
constexpr std::size_t kAgentVerdictsKept = 2048;

constexpr char Lower(char c)
{
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowercase(std::string_view text)
{
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
  return lower;
}

// Texts are compared byte by byte: they are short, and the comparison costs
// less than a call to memcmp would.
bool StartsWith(std::string_view text, std::string_view prefix)
{
  if (text.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (text[i] != prefix[i]) {
      return false;
    }
  }
  return true;
}

// Whether text and word, in lowercase, are equal.
bool EqualFolded(std::string_view text, std::string_view word)
{
  if (text.size() != word.size()) {
    return false;
  }
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (Lower(text[i]) != Lower(word[i])) {
      return false;
    }
  }
  return true;
}

bool StartsWithFolded(std::string_view text, std::string_view prefix)
{
  return EqualFolded(text.substr(0, prefix.size()), prefix);
}

template<typename Table, typename Predicate>
bool AnyOf(const Table& table, Predicate predicate)
{
  return std::any_of(std::begin(table), std::end(table), predicate);
}

// The tables are written so that a word, a pattern or an extension is found
// as it stands: each in lowercase where case does not count, no extension
// both an asset's and a download's.
constexpr bool IsLowercase(std::string_view text)
{
  for (const char c : text) {
    if (Lower(c) != c) {
      return false;
    }
  }
  return true;
}

template<typename Table>
constexpr bool AllLowercase(const Table& table)
{
  for (const std::string_view entry : table) {
    if (!IsLowercase(entry)) {
      return false;
    }
  }
  return true;
}

template<typename Table, typename Other>
constexpr bool Disjoint(const Table& a, const Other& b)
{
  for (const std::string_view x : a) {
    for (const std::string_view y : b) {
      if (x == y) {
        return false;
      }
    }
  }
  return true;
}

static_assert(AllLowercase(kProgramWords) && AllLowercase(kAssetExtensions) &&
                AllLowercase(kDownloadExtensions),
              "words and extensions are written in lowercase");
static_assert(Disjoint(kAssetExtensions, kDownloadExtensions),
              "an extension is an asset's or a download's");

// Whether path matches pattern, in which each '*' stands for any text.
bool Matches(std::string_view path, std::string_view pattern)
{
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) {
    return path == pattern;
  }
  if (!StartsWith(path, pattern.substr(0, star))) {
    return false;
  }
  for (std::size_t at = star; at <= path.size(); ++at) {
    if (Matches(path.substr(at), pattern.substr(star + 1))) {
      return true;
    }
  }
  return false;
}

// The asset's or download's verdict on the extension of the path's last
// segment, what follows its last dot, in any case; Counted for any other.
LineVerdict ExtensionVerdict(std::string_view path)
{
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) {
    return LineVerdict::Counted;
  }
  const std::string extension = Lowercase(path.substr(dot + 1));
  auto is = [&](std::string_view known) { return known == extension; };
  return AnyOf(kAssetExtensions, is)      ? LineVerdict::StaticAsset
         : AnyOf(kDownloadExtensions, is) ? LineVerdict::Download
                                          : LineVerdict::Counted;
}

// Whether a request is a GET or a POST of a path or of an absolute http or
// https URL, whose path RequestPath gives.
bool IsPageRequest(std::string_view request)
{
  const std::size_t method = StartsWith(request, "GET ") ? 4 : StartsWith(request, "POST ") ? 5 : 0;
  const std::string_view target = request.substr(method);
  return method > 0 && (StartsWith(target, "/") || StartsWithFolded(target, "http://") ||
                        StartsWithFolded(target, "https://"));
}

bool IsSuccess(int status)
{
  return (status >= 200 && status <= 299) || status == 304;
}

// Where the agent starts in ' "referer" "agent"...': after the first quote
// that no backslash escapes and that ' "' follows (older servers wrote quotes
// inside fields as they came); npos when the text has no such fields.
std::size_t AgentStart(std::string_view afterSize)
{
  if (!StartsWith(afterSize, " \"")) {
    return std::string_view::npos;
  }
  // The usual referer, none.
  if (StartsWith(afterSize, R"( "-" ")")) {
    return 6;
  }
  for (std::size_t quote = afterSize.find('"', 2); quote != std::string_view::npos;
       quote = afterSize.find('"', quote + 1)) {
    if (!IsEscaped(afterSize, 2, quote) && StartsWith(afterSize.substr(quote + 1), " \"")) {
      return quote + 3;
    }
  }
  return std::string_view::npos;
}

// The agent at the start of text: up to the first quote that no backslash
// escapes and that the end or a space follows, or all of text without one (a
// line cut short).
std::string_view Agent(std::string_view text)
{
  for (std::size_t quote = text.find('"'); quote != std::string_view::npos;
       quote = text.find('"', quote + 1)) {
    if (!IsEscaped(text, 0, quote) && (quote + 1 == text.size() || text[quote + 1] == ' ')) {
      return text.substr(0, quote);
    }
  }
  return text;
}

} // namespace

std::string_view RequestPath(std::string_view request)
{
  const std::size_t method = request.find(' ');
  if (method == std::string_view::npos) {
    return {};
  }
  std::string_view target = request.substr(method + 1);
  target = target.substr(0, target.find(' '));
  if (!StartsWith(target, "/")) {
    const std::size_t scheme = StartsWithFolded(target, "http://")    ? 7
                               : StartsWithFolded(target, "https://") ? 8
                                                                      : 0;
    if (scheme == 0) {
      return {};
    }
    // The path starts at the first slash after the host; a dot before it is
    // the host's.
    const std::size_t slash = target.find('/', scheme);
    if (slash == std::string_view::npos || slash > std::min(target.find('?'), target.find('#'))) {
      return "/";
    }
    target.remove_prefix(slash);
  }
  return target.substr(0, std::min(target.find('?'), target.find('#')));
}

LineJudge::LineJudge(CountRules rules)
  : rules_(std::move(rules)), pathRules_(rules_.pages || !rules_.excludedPaths.empty()),
    agentRules_(rules_.pages || !rules_.excludedAgents.empty()),
    requests_(pathRules_ ? kRequestVerdictsKept : 0), paths_(pathRules_ ? kPathVerdictsKept : 0),
    agents_(agentRules_ ? kAgentVerdictsKept : 0)
{
  for (const std::string& site : rules_.sites) {
    sites_.push_back(Lowercase(site));
  }
  for (const std::string& word : rules_.excludedAgents) {
    agentWords_.push_back(Lowercase(word));
  }
}

bool LineJudge::IsCountedSite(std::string_view site) const
{
  return AnyOf(sites_, [&](std::string_view name) {
    // A name without a port names the site on every port.
    const bool anyPort = name.find(':') == std::string_view::npos;
    return EqualFolded(site, name) ||
           (anyPort && site.size() > name.size() && site[name.size()] == ':' &&
            EqualFolded(site.substr(0, name.size()), name));
  });
}

LineJudge::Verdicts LineJudge::JudgePath(std::string_view path) const
{
  Verdicts verdicts;
  if (rules_.pages) {
    verdicts.page =
      AnyOf(kProgramPaths, [&](std::string_view pattern) { return Matches(path, pattern); })
        ? LineVerdict::ProgramPath
        : ExtensionVerdict(path);
  }
  for (std::size_t rule = 0; rule < rules_.excludedPaths.size(); ++rule) {
    if (StartsWith(path, rules_.excludedPaths[rule])) {
      verdicts.excluded = ExcludedBy(rule);
      break;
    }
  }
  return verdicts;
}

LineJudge::Verdicts LineJudge::JudgeAgent(std::string_view agent) const
{
  Verdicts verdicts;
  const std::string lower = Lowercase(agent);
  auto holds = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  if (rules_.pages &&
      (agent.empty() || agent == "-" ||
       AnyOf(kToolPrefixes, [&](std::string_view tool) { return StartsWithFolded(agent, tool); }) ||
       AnyOf(kProgramWords, holds))) {
    verdicts.page = LineVerdict::CrawlerOrTool;
  }
  const auto word = std::find_if(agentWords_.begin(), agentWords_.end(), holds);
  if (word != agentWords_.end()) {
    verdicts.excluded = ExcludedBy(rules_.excludedPaths.size() +
                                   static_cast<std::size_t>(word - agentWords_.begin()));
  }
  return verdicts;
}

LineVerdict LineJudge::operator()(std::string_view site,
                                  std::string_view request,
                                  int status,
                                  std::string_view afterSize)
{
  if (!sites_.empty() && !IsCountedSite(site)) {
    return LineVerdict::OtherSite;
  }
  if (rules_.pages && !IsPageRequest(request)) {
    return LineVerdict::NotPageRequest;
  }
  if (rules_.pages && !IsSuccess(status)) {
    return LineVerdict::NotSuccess;
  }
  // By the request, which most lines repeat as it stands; a request not met
  // before by its path, which those with a query of their own repeat.
  auto byPath = [this](std::string_view text) {
    return paths_.Find(RequestPath(text),
                       [this](std::string_view path) { return JudgePath(path); });
  };
  const Verdicts onPath = pathRules_ ? requests_.Find(request, byPath) : Verdicts();
  if (onPath.page != LineVerdict::Counted) {
    return onPath.page;
  }
  Verdicts onAgent;
  if (const std::size_t start = agentRules_ ? AgentStart(afterSize) : std::string_view::npos;
      start != std::string_view::npos) {
    onAgent = agents_.Find(Agent(afterSize.substr(start)),
                           [this](std::string_view text) { return JudgeAgent(text); });
  }
  if (onAgent.page != LineVerdict::Counted) {
    return onAgent.page;
  }
  return onPath.excluded != LineVerdict::Counted ? onPath.excluded : onAgent.excluded;
}
