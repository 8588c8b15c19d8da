#include "extract/page_view.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// Extensions of static assets, in any case.
constexpr std::array<std::string_view, 18> kAssetExtensions = {
  "css",  "js",   "gif",   "jpg", "jpeg", "png", "bmp", "ico", "svg",
  "webp", "woff", "woff2", "ttf", "eot",  "map", "xml", "rss", "swf",
};
// Words that, anywhere in an agent and in any case, mark a program: crawlers
// (Googlebot, bingbot, Baiduspider, Yahoo! Slurp), uptime monitors
// (UptimeRobot, PRTG Network Monitor) and headless browsers (HeadlessChrome),
// which read pages for programs, never for people.
constexpr std::array<std::string_view, 6> kAgentMarkers = {
  "bot", "crawl", "spider", "slurp", "monitor", "headless",
};
// How default agents start, in any case: command-line clients and the HTTP
// libraries of Python, Go, Perl and Java, and a crawling framework, which
// scripts, scanners and monitors send unchanged; and Facebook's fetcher of
// link previews, a crawler that names itself without a marker.
constexpr std::array<std::string_view, 11> kToolPrefixes = {
  "curl/",
  "Wget/",
  "python-requests/",
  "Python-urllib/",
  "Go-http-client/",
  "libwww-perl/",
  "Java/",
  "okhttp/",
  "Apache-HttpClient/",
  "Scrapy/",
  "facebookexternalhit/",
};

// Without a branch, as letters' cases follow no pattern.
constexpr char Lower(char c)
{
  return static_cast<char>(c | (static_cast<unsigned char>(c - 'A') < 26) << 5);
}

constexpr bool StartsWith(std::string_view text, std::string_view prefix)
{
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

constexpr bool StartsWithFolded(std::string_view text, std::string_view word)
{
  if (text.size() < word.size()) {
    return false;
  }
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (Lower(text[i]) != Lower(word[i])) {
      return false;
    }
  }
  return true;
}

// Short texts are compared eight bytes at a time, as one number: the bytes
// in lowercase, the first one lowest.
constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;

constexpr std::uint64_t Word(std::string_view text)
{
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(text.size(), 8); ++i) {
    word |= std::uint64_t{ static_cast<unsigned char>(Lower(text[i])) } << (8 * i);
  }
  return word;
}

// The bits of a word that hold its first size bytes.
constexpr std::uint64_t WordMask(std::size_t size)
{
  return size >= 8 ? ~std::uint64_t{ 0 } : (std::uint64_t{ 1 } << (8 * size)) - 1;
}

// The word of the (up to) eight bytes at text[at].
[[gnu::always_inline]] inline std::uint64_t WordAt(std::string_view text, std::size_t at)
{
  if (at + 8 > text.size()) {
    return Word(text.substr(at));
  }
  std::uint64_t word = 0;
  std::memcpy(&word, text.data() + at, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  // 'A' to 'Z', and only they, get bit 0x20: the top bit of each byte of
  // ascii + 0x80 - 'A' says byte >= 'A', and of ascii + 0x80 - 'Z' - 1,
  // byte > 'Z'.
  const std::uint64_t ascii = word & (0x7F * kEachByte);
  const std::uint64_t upper = (ascii + (0x80 - 'A') * kEachByte) &
                              ~(ascii + (0x80 - 'Z' - 1) * kEachByte) & ~word & (0x80 * kEachByte);
  return word | upper >> 2;
}

struct Pattern
{
  std::uint64_t word;
  std::uint64_t mask;
};

// Whether word starts with one of the patterns, looked at all at once.
template<std::size_t N>
bool StartsWithOne(std::uint64_t word, const std::array<Pattern, N>& patterns)
{
  bool found = false;
  for (const Pattern& pattern : patterns) {
    found |= ((word ^ pattern.word) & pattern.mask) == 0;
  }
  return found;
}

template<std::size_t N>
constexpr std::array<Pattern, N> Patterns(const std::array<std::string_view, N>& texts)
{
  std::array<Pattern, N> patterns{};
  for (std::size_t i = 0; i < N; ++i) {
    patterns[i] = { Word(texts[i]), WordMask(texts[i].size()) };
  }
  return patterns;
}

constexpr auto kMarkers = Patterns(kAgentMarkers);
// The first eight bytes of each tool's name.
constexpr auto kToolHeads = Patterns(kToolPrefixes);

// The initials of the tools, a bit for each letter.
constexpr std::uint32_t kToolInitials = [] {
  std::uint32_t initials = 0;
  for (const std::string_view tool : kToolPrefixes) {
    initials |= std::uint32_t{ 1 } << (Lower(tool[0]) - 'a');
  }
  return initials;
}();

constexpr bool ToolsStartWithLetters()
{
  for (const std::string_view tool : kToolPrefixes) {
    if (Lower(tool[0]) < 'a' || Lower(tool[0]) > 'z') {
      return false;
    }
  }
  return true;
}
static_assert(ToolsStartWithLetters(), "the initials of the tools are letters");

constexpr bool MarkersAreShortLowercaseWords()
{
  for (const std::string_view marker : kAgentMarkers) {
    if (marker.size() < 3 || marker.size() > 8) {
      return false;
    }
    for (const char c : marker) {
      if (c < 'a' || c > 'z') {
        return false;
      }
    }
  }
  return true;
}
// Markers are found by their first and third letters, case folded by setting
// bit 0x20 (which turns a letter's two cases, and nothing else, into its
// lowercase), then compared whole as one word.
static_assert(MarkersAreShortLowercaseWords(), "markers are lowercase words of 3 to 8 letters");

// An asset's extension, found in a table that one multiplication indexes:
// the key of an extension is its word and its length, at the slot that the
// top bits of its product with the multiplier give.
constexpr std::size_t kLongestExtension = [] {
  std::size_t longest = 0;
  for (const std::string_view extension : kAssetExtensions) {
    longest = std::max(longest, extension.size());
  }
  return longest;
}();
static_assert(kLongestExtension < 8, "a key holds an extension's length and up to 7 bytes");

constexpr std::uint64_t ExtensionKey(std::uint64_t word, std::size_t size)
{
  return (word & WordMask(size)) | std::uint64_t{ size } << 56;
}

constexpr unsigned kSlotBits = 6;
// An empty slot: no key has a length byte of 0xFF.
constexpr std::uint64_t kNoKey = ~std::uint64_t{ 0 };

struct AssetTable
{
  std::uint64_t multiplier = 0;
  std::array<std::uint64_t, std::size_t{ 1 } << kSlotBits> keys{};
};

constexpr std::size_t Slot(std::uint64_t key, std::uint64_t multiplier)
{
  return static_cast<std::size_t>(key * multiplier >> (64 - kSlotBits));
}

// The first multiplier that gives every extension a slot of its own, tried
// in a pseudo-random sequence from the golden ratio's.
constexpr AssetTable MakeAssetTable()
{
  for (std::uint64_t multiplier = 0x9E3779B97F4A7C15ULL;;
       multiplier = (multiplier * 6364136223846793005ULL + 1442695040888963407ULL) | 1) {
    AssetTable table;
    table.multiplier = multiplier;
    for (std::uint64_t& slot : table.keys) {
      slot = kNoKey;
    }
    bool distinct = true;
    for (const std::string_view extension : kAssetExtensions) {
      const std::uint64_t key = ExtensionKey(Word(extension), extension.size());
      std::uint64_t& slot = table.keys[Slot(key, multiplier)];
      distinct = distinct && slot == kNoKey;
      slot = key;
    }
    if (distinct) {
      return table;
    }
  }
}

constexpr AssetTable kAssets = MakeAssetTable();

#if defined(__x86_64__)
__m128i Load(const char* at)
{
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

unsigned Mask(__m128i bytes)
{
  return static_cast<unsigned>(_mm_movemask_epi8(bytes));
}

constexpr std::size_t kBlock = 16;
#endif

// Where the target of a GET or POST starts, when it is a path or an absolute
// http or https URL; 0 otherwise (the method comes first).
std::size_t PageTarget(std::string_view request)
{
  std::size_t start = 0;
  if (StartsWith(request, "GET ")) {
    start = 4;
  } else if (StartsWith(request, "POST ")) {
    start = 5;
  } else {
    return 0;
  }
  const std::string_view target = request.substr(start);
  const bool page = StartsWith(target, "/") || StartsWithFolded(target, "http://") ||
                    StartsWithFolded(target, "https://");
  return page ? start : 0;
}

bool IsSuccess(int status)
{
  return (status >= 200 && status <= 299) || status == 304;
}

// What follows the last dot of the path that starts at request[from], up to
// the path's end (the first space, query or fragment, or the request's end);
// empty, at the end, when there is no dot. A dot in an earlier segment than
// the last gives an "extension" with a slash, which no asset's is.
std::string_view DotExtension(std::string_view request, std::size_t from)
{
  std::size_t afterDot = 0; // 0: no dot
  auto after = [&](std::size_t end) {
    return afterDot == 0 ? request.substr(end, 0) : request.substr(afterDot, end - afterDot);
  };
#if defined(__x86_64__)
  // Sixteen bytes at a time, the last sixteen of the request overlapping
  // those before them.
  if (request.size() >= kBlock) {
    const std::size_t last = request.size() - kBlock;
    for (std::size_t at = from;; at += kBlock) {
      const std::size_t block = std::min(at, last);
      const unsigned keep = (0xFFFFU << (at - block)) & 0xFFFF;
      const __m128i bytes = Load(request.data() + block);
      const unsigned ends =
        Mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')) | _mm_cmpeq_epi8(bytes, _mm_set1_epi8('?')) |
             _mm_cmpeq_epi8(bytes, _mm_set1_epi8('#'))) &
        keep;
      // The dots before the end, if it is here.
      const unsigned dots =
        Mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))) & keep & ((ends & (0U - ends)) - 1);
      // Without a branch: whether a path has dots, and where, follows no
      // pattern.
      const std::size_t found = block + 32 - static_cast<std::size_t>(__builtin_clz(dots | 1));
      afterDot = std::max(afterDot, (0 - std::size_t{ dots != 0 }) & found);
      if (ends != 0) {
        return after(block + static_cast<std::size_t>(__builtin_ctz(ends)));
      }
      if (block == last) {
        return after(request.size());
      }
    }
  }
#endif
  for (; from < request.size(); ++from) {
    const char c = request[from];
    if (c == ' ' || c == '?' || c == '#') {
      break;
    }
    if (c == '.') {
      afterDot = from + 1;
    }
  }
  return after(from);
}

// Whether the last segment of the target's path has an asset's extension.
// The key is looked up also for no extension (a length of 0, which no
// asset's has), as whether a path has one follows no pattern.
bool IsAsset(std::string_view request, std::size_t target)
{
  const std::string_view extension = DotExtension(request, target);
  const auto at = static_cast<std::size_t>(extension.data() - request.data());
  if (request[target] != '/' && !extension.empty()) {
    // An absolute URL: its path starts at the first slash after "scheme://",
    // and a dot before it is the host's.
    const std::size_t authority = target + (Lower(request[target + 4]) == 's' ? 8 : 7);
    if (request.substr(0, at - 1).find('/', authority) == std::string_view::npos) {
      return false;
    }
  }
  const std::uint64_t key =
    ExtensionKey(WordAt(request, at), std::min<std::size_t>(extension.size(), 8));
  return kAssets.keys[Slot(key, kAssets.multiplier)] == key;
}

// The first quote in text at or after from, or text's size.
std::size_t FindQuote(std::string_view text, std::size_t from)
{
#if defined(__x86_64__)
  // Sixteen bytes at a time, the last sixteen of text overlapping the ones
  // before them.
  if (text.size() >= kBlock) {
    const std::size_t last = text.size() - kBlock;
    for (std::size_t at = from; at < text.size(); at += kBlock) {
      const std::size_t block = std::min(at, last);
      const unsigned quotes =
        Mask(_mm_cmpeq_epi8(Load(text.data() + block), _mm_set1_epi8('"'))) >> (at - block);
      if (quotes != 0) {
        return at + static_cast<std::size_t>(__builtin_ctz(quotes));
      }
    }
    return text.size();
  }
#endif
  while (from < text.size() && text[from] != '"') {
    ++from;
  }
  return from;
}

// Whether an odd run of backslashes, none before from, comes just before
// text[at].
bool Escaped(std::string_view text, std::size_t from, std::size_t at)
{
  std::size_t backslashes = 0;
  while (at - backslashes > from && text[at - backslashes - 1] == '\\') {
    ++backslashes;
  }
  return backslashes % 2 == 1;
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
  for (std::size_t quote = FindQuote(afterSize, 2); quote < afterSize.size();
       quote = FindQuote(afterSize, quote + 1)) {
    if (!Escaped(afterSize, 2, quote) && StartsWith(afterSize.substr(quote + 1), " \"")) {
      return quote + 3;
    }
  }
  return std::string_view::npos;
}

// Whether the quote at text[at] ends the agent that starts at text[begin]: no
// backslash escapes it, and the end or a space follows it. An agent without
// such a quote runs to the end.
bool EndsAgent(std::string_view text, std::size_t begin, std::size_t at)
{
  return !Escaped(text, begin, at) && (at + 1 == text.size() || text[at + 1] == ' ');
}

bool StartsWithTool(std::string_view agent)
{
  const auto letter = static_cast<unsigned>(Lower(agent[0]) - 'a');
  if (letter >= 26 || (kToolInitials >> letter & 1) == 0) {
    return false;
  }
  // The tools whose first eight bytes the agent has, then those whole.
  const std::uint64_t word = WordAt(agent, 0);
  unsigned heads = 0;
  for (std::size_t i = 0; i < kToolHeads.size(); ++i) {
    heads |= static_cast<unsigned>(((word ^ kToolHeads[i].word) & kToolHeads[i].mask) == 0) << i;
  }
  for (; heads != 0; heads &= heads - 1) {
    if (StartsWithFolded(agent, kToolPrefixes[static_cast<std::size_t>(__builtin_ctz(heads))])) {
      return true;
    }
  }
  return false;
}

// Whether a marker starts at text[at]. Markers are letters, so one that starts
// inside the agent ends inside it.
bool MarkerAt(std::string_view text, std::size_t at)
{
  return StartsWithOne(WordAt(text, at), kMarkers);
}

#if defined(__x86_64__)
// Of the sixteen places at at, those with a quote and those where a marker
// may start: where its first and third letters are, in any case. Few places
// in a person's agent have both of any marker's.
struct Places
{
  unsigned quotes;
  unsigned markers;
};

template<std::size_t... Marker>
Places PlacesAt(const char* at, std::index_sequence<Marker...> /*markers*/)
{
  const __m128i fold = _mm_set1_epi8(0x20);
  const __m128i bytes = Load(at);
  const __m128i first = bytes | fold;
  const __m128i third = Load(at + 2) | fold;
  return { Mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))),
           Mask(((_mm_cmpeq_epi8(first, _mm_set1_epi8(kAgentMarkers[Marker][0])) &
                  _mm_cmpeq_epi8(third, _mm_set1_epi8(kAgentMarkers[Marker][2]))) |
                 ...)) };
}
#endif

// Whether the agent that starts at text[begin] holds a marker: its quotes and
// its markers are looked for in one pass, which most agents, the line's last
// field, read to the line's end.
bool AgentHasMarker(std::string_view text, std::size_t begin)
{
#if defined(__x86_64__)
  // Sixteen places at a time, the last block ending where the last third
  // letter can be: the last two places hold no marker, and a quote there
  // ends the agent after the block.
  if (text.size() >= kBlock + 2) {
    const std::size_t last = text.size() - kBlock - 2;
    for (std::size_t at = begin;; at += kBlock) {
      // The last block overlaps the one before, or starts before the agent.
      const std::size_t block = std::min(at, last);
      const unsigned keep = (0xFFFFU << (at - block)) & 0xFFFF;
      const Places places =
        PlacesAt(text.data() + block, std::make_index_sequence<kAgentMarkers.size()>());
      unsigned markers = places.markers & keep;
      bool ended = false;
      for (unsigned quotes = places.quotes & keep; quotes != 0 && !ended; quotes &= quotes - 1) {
        const auto place = static_cast<unsigned>(__builtin_ctz(quotes));
        ended = EndsAgent(text, begin, block + place);
        markers &= ended ? (1U << place) - 1 : ~0U;
      }
      for (; markers != 0; markers &= markers - 1) {
        if (MarkerAt(text, block + static_cast<std::size_t>(__builtin_ctz(markers)))) {
          return true;
        }
      }
      if (ended || block == last) {
        return false;
      }
    }
  }
#endif
  for (std::size_t at = begin; at < text.size(); ++at) {
    if (text[at] == '"' && EndsAgent(text, begin, at)) {
      return false;
    }
    if (MarkerAt(text, at)) {
      return true;
    }
  }
  return false;
}

// Whether the agent at the start of text, which runs to the line's end, is
// empty, "-", a tool's or holds a marker.
bool AgentIsProgram(std::string_view agent)
{
  const bool none =
    agent.empty() || (agent[0] == '"' && EndsAgent(agent, 0, 0)) ||
    (agent[0] == '-' && (agent.size() == 1 || (agent[1] == '"' && EndsAgent(agent, 0, 1))));
  return none || StartsWithTool(agent) || AgentHasMarker(agent, 0);
}

// The rules in their order, the agent judged by isProgram.
template<typename IsProgram>
PageVerdict Judge(std::string_view request,
                  int status,
                  std::string_view afterSize,
                  IsProgram isProgram)
{
  const std::size_t target = PageTarget(request);
  if (target == 0) {
    return PageVerdict::NotPageRequest;
  }
  if (!IsSuccess(status)) {
    return PageVerdict::NotSuccess;
  }
  if (IsAsset(request, target)) {
    return PageVerdict::StaticAsset;
  }
  const std::size_t agent = AgentStart(afterSize);
  if (agent != std::string_view::npos && isProgram(afterSize.substr(agent))) {
    return PageVerdict::CrawlerOrTool;
  }
  return PageVerdict::PageView;
}

// Agents this long or longer are judged each time: few are, and keeping them
// would cost more than it saves.
constexpr std::size_t kLongestKept = 512;

// A slot for an agent of 8 bytes or more: from its length and its first,
// middle and last eight bytes.
std::size_t AgentSlot(std::string_view agent, std::size_t slots)
{
  auto at = [&](std::size_t offset) {
    std::uint64_t word = 0;
    std::memcpy(&word, agent.data() + offset, 8);
    return word;
  };
  const std::uint64_t middle = at(agent.size() / 2 - 4);
  const std::uint64_t last = at(agent.size() - 8);
  const std::uint64_t mixed =
    at(0) ^ (middle << 21 | middle >> 43) ^ (last << 42 | last >> 22) ^ agent.size();
  return static_cast<std::size_t>((mixed * 0x9E3779B97F4A7C15ULL) >> 32) % slots;
}

} // namespace

PageVerdict JudgePageView(std::string_view request, int status, std::string_view afterSize)
{
  return Judge(request, status, afterSize, AgentIsProgram);
}

PageVerdict PageViewJudge::operator()(std::string_view request,
                                      int status,
                                      std::string_view afterSize)
{
  return Judge(request, status, afterSize, [this](std::string_view agent) {
    if (agent.size() < 8 || agent.size() >= kLongestKept) {
      return AgentIsProgram(agent);
    }
    Agent& kept = agents_[AgentSlot(agent, agents_.size())];
    if (kept.text != agent) {
      kept.text = agent;
      kept.program = AgentIsProgram(agent);
    }
    return kept.program;
  });
}
