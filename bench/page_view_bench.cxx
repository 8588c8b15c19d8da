// The page-view verdict (LineJudge, with --pages) per line, against the
// parser for scale, on lines as a busy site logs them in Combined Log Format:
// people's browsers and the crawlers, monitors and tools beside them, pages
// and the assets they pull in, mostly successes, a few requests that are no
// page's; with the 11 agents below, or with each browser's in versions
// enough for 604 agents in all (as a real log of 4.3 million lines held),
// of which the 1024 lines hold some hundreds. Times are per line.
// Usage: page_view_bench [Google Benchmark options]
#include "extract/access_log.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

template<typename T>
struct Weighted
{
  int weight;
  T value;
};

constexpr std::array<Weighted<std::string_view>, 11> kAgents = { {
  { 30,
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/126.0.0.0 Safari/537.36" },
  { 12, "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0" },
  { 15,
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Version/17.5 Mobile/15E148 Safari/604.1" },
  { 15,
    "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/126.0.0.0 Mobile Safari/537.36" },
  { 6, "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)" },
  { 3, "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)" },
  { 4, "Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)" },
  { 5, "Mozilla/5.0+(compatible; UptimeRobot/2.0; http://www.uptimerobot.com/)" },
  { 4, "curl/8.5.0" },
  { 4, "python-requests/2.31.0" },
  { 2, "-" },
} };
constexpr std::array<Weighted<std::string_view>, 17> kRequests = { {
  { 8, "GET / HTTP/1.1" },
  { 6, "GET /blog/2025/03/a-post.html HTTP/1.1" },
  { 4, "GET /search?q=bar+chart&page=2 HTTP/1.1" },
  { 4, "GET /products/list.php?id=7 HTTP/1.1" },
  { 3, "GET /docs/getting-started HTTP/2.0" },
  { 2, "POST /login HTTP/1.1" },
  { 10, "GET /static/site.css?v=3 HTTP/1.1" },
  { 12, "GET /static/app.js?v=3 HTTP/1.1" },
  { 14, "GET /img/photo-2025-03-01.jpg HTTP/1.1" },
  { 8, "GET /img/logo.png HTTP/2.0" },
  { 5, "GET /fonts/body.woff2 HTTP/1.1" },
  { 4, "GET /favicon.ico HTTP/1.1" },
  { 2, "GET /feed.xml HTTP/1.1" },
  { 2, "HEAD / HTTP/1.1" },
  { 1, "OPTIONS * HTTP/1.1" },
  { 1, "-" },
  { 1, R"(\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03)" },
} };
constexpr std::array<Weighted<int>, 6> kStatuses = { {
  { 80, 200 },
  { 8, 304 },
  { 4, 301 },
  { 5, 404 },
  { 1, 500 },
  { 2, 206 },
} };
constexpr std::array<Weighted<std::string_view>, 3> kReferers = { {
  { 5, "-" },
  { 4, "https://www.example.com/blog/2025/03/a-post.html" },
  { 1, "https://www.google.com/" },
} };

struct Random
{
  std::uint64_t state = 88172645463325252ULL;
  std::uint64_t Next()
  {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

template<typename T, std::size_t N>
T Pick(const std::array<Weighted<T>, N>& choices, Random& random)
{
  int total = 0;
  for (const auto& choice : choices) {
    total += choice.weight;
  }
  auto left = static_cast<int>(random.Next() % static_cast<std::uint64_t>(total));
  for (const auto& choice : choices) {
    if (left < choice.weight) {
      return choice.value;
    }
    left -= choice.weight;
  }
  return choices.back().value;
}

// One log line and the pieces of it that the line parser hands to the judge.
struct Line
{
  std::string text;
  std::size_t requestAt;
  std::size_t requestSize;
  int status;
  std::size_t afterSizeAt;

  std::string_view Request() const { return std::string_view(text).substr(requestAt, requestSize); }
  std::string_view AfterSize() const { return std::string_view(text).substr(afterSizeAt); }
};

// Enough lines that their branches cannot be learnt, few enough that they
// stay in the cache, as a line does between its parse and its verdict.
constexpr std::size_t kLines = 1024;

// The browsers' agents in versions enough that the lines hold agents
// distinct agents, the others as they are.
std::string AgentOf(std::string_view agent, std::size_t agents, Random& random)
{
  const std::size_t versions = (agents - kAgents.size()) / 4 + 1;
  if (agents == kAgents.size() || agent.rfind("Mozilla/5.0 (", 0) != 0 ||
      agent.find("compatible") != std::string_view::npos) {
    return std::string(agent);
  }
  return std::string(agent) + " Version/" + std::to_string(random.Next() % versions);
}

const std::vector<Line>& Lines(std::size_t agents)
{
  static std::map<std::size_t, std::vector<Line>> made;
  if (made.count(agents) != 0) {
    return made[agents];
  }
  std::vector<Line>& lines = made[agents];
  {
    Random random;
    for (std::size_t i = 0; i < kLines; ++i) {
      Line line;
      const std::string second = std::to_string(10 + i % 50);
      line.text = "203.0.113." + std::to_string(1 + random.Next() % 254) +
                  " - - [10/Mar/2025:13:55:" + second + " +0000] \"";
      const std::string_view request = Pick(kRequests, random);
      line.requestAt = line.text.size();
      line.requestSize = request.size();
      line.status = Pick(kStatuses, random);
      line.text += std::string(request) + "\" " + std::to_string(line.status) + " " +
                   std::to_string(200 + random.Next() % 40000);
      line.afterSizeAt = line.text.size();
      line.text += " \"" + std::string(Pick(kReferers, random)) + "\" \"" +
                   AgentOf(Pick(kAgents, random), agents, random) + "\"";
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

CountRules Pages()
{
  CountRules rules;
  rules.pages = true;
  return rules;
}

// The verdict as the counting threads give it, each agent's kept.
void JudgeEveryLine(benchmark::State& state)
{
  const std::vector<Line>& lines = Lines(static_cast<std::size_t>(state.range(0)));
  LineJudge judge(Pages());
  std::size_t i = 0;
  for (auto _ : state) {
    const Line& line = lines[i++ % kLines];
    benchmark::DoNotOptimize(judge({}, line.Request(), line.status, line.AfterSize()));
  }
}
BENCHMARK(JudgeEveryLine)->ArgName("agents")->Arg(kAgents.size())->Arg(604);

// The longest way through: a page view by a person, every rule checked and
// the agent looked up.
void JudgePersonsPageViews(benchmark::State& state)
{
  const std::vector<Line>& lines = Lines(static_cast<std::size_t>(state.range(0)));
  LineJudge judge(Pages());
  std::vector<const Line*> views;
  for (const Line& line : lines) {
    if (judge({}, line.Request(), line.status, line.AfterSize()) == LineVerdict::Counted) {
      views.push_back(&line);
    }
  }
  std::size_t i = 0;
  for (auto _ : state) {
    const Line& line = *views[i++ % views.size()];
    benchmark::DoNotOptimize(judge({}, line.Request(), line.status, line.AfterSize()));
  }
  state.counters["share of lines"] =
    static_cast<double>(views.size()) / static_cast<double>(kLines);
}
BENCHMARK(JudgePersonsPageViews)->ArgName("agents")->Arg(kAgents.size())->Arg(604);

// The parser as the counting threads run it, every hit counted, and with
// the verdict on each.
void ParseEveryLine(benchmark::State& state)
{
  const std::vector<Line>& lines = Lines(kAgents.size());
  ParseOptions options;
  options.rules.pages = state.range(0) != 0;
  AccessLogParser parser(options);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parser.Parse(lines[i++ % kLines].text));
  }
}
BENCHMARK(ParseEveryLine)->ArgName("pages")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
