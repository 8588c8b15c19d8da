#include "chart/count_record.h"

#include <json/json.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int kSecondsPerDay = 24 * 60 * 60;
// A record names its logs and little else; anything larger is not one.
constexpr std::size_t kMaxRecordSize = std::size_t{ 16 } << 20;

// The number of the two digits at text[at], or -1 where they are not two.
int TwoDigitNumber(std::string_view text, std::size_t at)
{
  int value = -1;
  const char* const end = text.data() + at + 2;
  const auto [stop, error] = std::from_chars(text.data() + at, end, value);
  return error == std::errc() && stop == end ? value : -1;
}

// "YYYY-MM-DDTHH:MM:SS" at the start of text.
std::optional<LogTime> ParseLogTime(std::string_view text)
{
  LogTime time;
  if (text.size() < 19 || !ParseIsoDate(text.substr(0, 10), time.day) || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const int hour = TwoDigitNumber(text, 11);
  const int minute = TwoDigitNumber(text, 14);
  const int second = TwoDigitNumber(text, 17);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) {
    return std::nullopt;
  }
  time.seconds = second == 60 ? kSecondsPerDay : hour * 3600 + minute * 60 + second;
  return time;
}

// "+01:00" of 60 minutes east of UTC, "-05:30" of 330 west.
std::string OffsetText(int minutes)
{
  const int magnitude = minutes < 0 ? -minutes : minutes;
  std::array<char, 16> text{};
  std::snprintf(text.data(),
                text.size(),
                "%c%02d:%02d",
                minutes < 0 ? '-' : '+',
                magnitude / 60,
                magnitude % 60);
  return text.data();
}

// The minutes of "+HH:MM" or "-HH:MM", as a log's timestamp may hold them.
std::optional<int> ParseOffset(std::string_view text)
{
  if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') {
    return std::nullopt;
  }
  const int hours = TwoDigitNumber(text, 1);
  const int minutes = TwoDigitNumber(text, 4);
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) {
    return std::nullopt;
  }
  return (text[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
}

std::optional<std::time_t> ParseMade(std::string_view text)
{
  const std::optional<LogTime> time = ParseLogTime(text);
  if (!time || text.size() != 20 || text[19] != 'Z' || time->seconds >= kSecondsPerDay) {
    return std::nullopt;
  }
  return static_cast<std::time_t>(time->day) * kSecondsPerDay + time->seconds;
}

// The text of object's member name; empty where object is not an object or
// the member not a string. Looking a name up in anything but an object throws.
std::string Text(const Json::Value& object, const char* name)
{
  return object.isObject() && object[name].isString() ? object[name].asString() : std::string();
}

// dataFile's name with extension in place of its own, or added where its own
// is that already.
std::filesystem::path Beside(const std::filesystem::path& dataFile, const char* extension)
{
  std::filesystem::path path = dataFile;
  if (path.extension() == extension) {
    return path += extension;
  }
  return path.replace_extension(extension);
}

bool IsBefore(const LogTime& a, const LogTime& b)
{
  return a.day < b.day || (a.day == b.day && a.seconds < b.seconds);
}

// The names that list holds; false where it is not a list of texts.
bool ReadNames(const Json::Value& list, std::vector<std::string>& names)
{
  if (!list.isArray()) {
    return false;
  }
  for (const Json::Value& name : list) {
    if (!name.isString()) {
      return false;
    }
    names.push_back(name.asString());
  }
  return true;
}

// Member name of span, a UTC offset, into offset; false where it is there
// and holds none. A record made before the offsets were kept has none.
bool ReadOffset(const Json::Value& span, const char* name, std::optional<int>& offset)
{
  if (!span.isMember(name)) {
    return true;
  }
  offset = ParseOffset(Text(span, name));
  return offset.has_value();
}

// Why value is not a record, or empty.
std::string Read(const Json::Value& value, CountRecord& record)
{
  if (!value.isObject()) {
    return "is not a JSON object";
  }
  const Json::Value& counts = value["counts"];
  const Json::Value& days = value["days"];
  if (!counts.isArray() || counts.size() != kDayCount || !days.isArray() ||
      days.size() != kDayCount) {
    return "needs five counts and five days";
  }
  for (Json::ArrayIndex i = 0; i < kDayCount; ++i) {
    Day day = 0;
    if (!counts[i].isUInt64() || !days[i].isString() || !ParseIsoDate(days[i].asString(), day) ||
        (i > 0 && day != record.firstDay + static_cast<Day>(i))) {
      return "needs whole counts and five days in a row";
    }
    if (i == 0) {
      record.firstDay = day;
    }
    record.counts[i] = counts[i].asUInt64();
  }
  if (!value["pages"].isBool() || !value["utc"].isBool()) {
    return "needs pages and utc as true or false";
  }
  record.pages = value["pages"].asBool();
  record.utc = value["utc"].asBool();
  // A record of every site has none.
  if (value.isMember("sites") && !ReadNames(value["sites"], record.sites)) {
    return "needs sites as a list of names";
  }
  if (!ReadNames(value["logs"], record.logs)) {
    return "needs logs as a list of names";
  }
  if (value.isMember("span")) {
    const Json::Value& span = value["span"];
    const std::optional<LogTime> first = ParseLogTime(Text(span, "first"));
    const std::optional<LogTime> last = ParseLogTime(Text(span, "last"));
    if (!first || !last || IsBefore(*last, *first)) {
      return "needs a span of two times YYYY-MM-DDTHH:MM:SS, the first not after the last";
    }
    record.span = LogSpan{ *first, *last };
    if (!ReadOffset(span, "first_offset", record.span->firstOffset) ||
        !ReadOffset(span, "last_offset", record.span->lastOffset)) {
      return "needs the span's offsets as +HH:MM or -HH:MM";
    }
  }
  const std::optional<std::time_t> made = ParseMade(Text(value, "made"));
  if (!made) {
    return "needs made as a time YYYY-MM-DDTHH:MM:SSZ";
  }
  record.made = *made;
  return {};
}

// The zone that a time of day of record's span is told in, at offset.
std::string ZoneText(const CountRecord& record, std::optional<int> offset)
{
  if (record.utc || offset == 0) {
    return "UTC";
  }
  // The time that the server logged, at an offset that the record lacks.
  return offset ? OffsetText(*offset) : "server time";
}

// DayCoverage, with zoned the zone after each time of day, or once after
// both where they share it.
std::string Coverage(const CountRecord& record, std::size_t day, bool zoned)
{
  if (!record.span) {
    return "no valid log line";
  }
  const Day date = record.firstDay + static_cast<Day>(day);
  const LogSpan& span = *record.span;
  if (date < span.first.day) {
    return "before the logs begin";
  }
  if (date > span.last.day) {
    return "after the logs end";
  }
  // A day is whole from its start when the logs begin in its first minute,
  // and to its end when they end in its last.
  std::string from;
  std::string until;
  if (date == span.first.day && span.first.seconds >= 60) {
    from = "from " + ClockText(span.first.seconds);
  }
  if (date == span.last.day && span.last.seconds < kSecondsPerDay - 60) {
    until = "until " + ClockText(span.last.seconds);
  }
  if (zoned) {
    const std::string first = ZoneText(record, span.firstOffset);
    const std::string last = ZoneText(record, span.lastOffset);
    if (!from.empty() && (until.empty() || first != last)) {
      from += ' ' + first;
    }
    if (!until.empty()) {
      until += ' ' + last;
    }
  }
  return from.empty() || until.empty() ? from + until : from + ' ' + until;
}

} // namespace

std::string ClockText(int seconds, bool withSeconds)
{
  // A leap second is the 61st second of 23:59.
  const bool leap = seconds >= kSecondsPerDay;
  const int clock = leap ? kSecondsPerDay - 1 : seconds;
  std::array<char, 32> text{};
  std::snprintf(text.data(),
                text.size(),
                "%02d:%02d:%02d",
                clock / 3600,
                clock / 60 % 60,
                leap ? 60 : clock % 60);
  return { text.data(), withSeconds ? std::size_t{ 8 } : std::size_t{ 5 } };
}

std::string LogTimeText(const LogTime& time, char separator)
{
  return FormatDay(time.day) + separator + ClockText(time.seconds, true);
}

LogTime UtcTime(std::time_t moment)
{
  // Days and seconds rounded down, also before 1970.
  std::time_t day = moment / kSecondsPerDay;
  std::time_t second = moment % kSecondsPerDay;
  if (second < 0) {
    second += kSecondsPerDay;
    --day;
  }
  return { static_cast<Day>(day), static_cast<int>(second) };
}

std::filesystem::path CountRecordPath(const std::filesystem::path& dataFile)
{
  return Beside(dataFile, ".json");
}

std::filesystem::path CountLockPath(const std::filesystem::path& dataFile)
{
  return Beside(dataFile, ".lock");
}

CountPairLock::CountPairLock(const std::filesystem::path& dataFile, Use use)
{
  const std::filesystem::path path = CountLockPath(dataFile);
  // Read-only is enough to lock. Not waiting on a pipe put under the name.
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  fd_ = use == Use::kWrite ? open(path.c_str(), flags | O_CREAT, 0666) : open(path.c_str(), flags);
  if (fd_ < 0) {
    return;
  }
  int locked = 0;
  do {
    locked = flock(fd_, use == Use::kWrite ? LOCK_EX : LOCK_SH);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    close(fd_);
    fd_ = -1;
  }
}

CountPairLock::~CountPairLock()
{
  if (fd_ >= 0) {
    close(fd_);
  }
}

std::string DayCoverage(const CountRecord& record, std::size_t day)
{
  return Coverage(record, day, false);
}

std::string ZonedDayCoverage(const CountRecord& record, std::size_t day)
{
  return Coverage(record, day, true);
}

std::string ShownName(std::string_view name)
{
  // Characters are counted by the bytes that start them, which in UTF-8 are
  // all but 10xxxxxx: a name is never cut inside one.
  const auto starts = [&](std::size_t at) {
    return (static_cast<unsigned char>(name[at]) & 0xc0) != 0x80;
  };
  constexpr std::size_t kHead = (kShownNameLength - 1) / 2;
  constexpr std::size_t kTail = kShownNameLength - 1 - kHead;
  std::size_t characters = 0;
  std::size_t headEnd = name.size();
  for (std::size_t at = 0; at < name.size() && characters <= kShownNameLength; ++at) {
    if (starts(at)) {
      if (characters == kHead) {
        headEnd = at;
      }
      ++characters;
    }
  }
  if (characters <= kShownNameLength) {
    return std::string(name);
  }
  std::size_t tailStart = name.size();
  for (std::size_t seen = 0; seen < kTail;) {
    --tailStart;
    seen += starts(tailStart) ? 1 : 0;
  }
  return std::string(name.substr(0, headEnd)) + "…" + std::string(name.substr(tailStart));
}

std::string OfSites(const CountRecord& record)
{
  const std::size_t sites = record.sites.size();
  const std::size_t named = std::min(sites, kNamedSites);
  std::string names;
  for (std::size_t i = 0; i < named; ++i) {
    names += (i == 0 ? " of " : i + 1 == sites ? " and " : ", ") + ShownName(record.sites[i]);
  }
  if (sites > named) {
    const std::size_t others = sites - named;
    names += " and " + std::to_string(others) + (others == 1 ? " other site" : " other sites");
  }
  return names;
}

std::string CountRecordText(const CountRecord& record)
{
  Json::Value value(Json::objectValue);
  value["counts"] = Json::Value(Json::arrayValue);
  value["days"] = Json::Value(Json::arrayValue);
  value["coverage"] = Json::Value(Json::arrayValue);
  for (std::size_t i = 0; i < kDayCount; ++i) {
    value["counts"].append(Json::UInt64{ record.counts[i] });
    value["days"].append(FormatDay(record.firstDay + static_cast<Day>(i)));
    value["coverage"].append(DayCoverage(record, i));
  }
  value["pages"] = record.pages;
  // Only where some sites were chosen: a record of all is as before.
  for (const std::string& site : record.sites) {
    value["sites"].append(site);
  }
  value["utc"] = record.utc;
  value["logs"] = Json::Value(Json::arrayValue);
  for (const std::string& log : record.logs) {
    value["logs"].append(log);
  }
  if (record.span) {
    value["span"]["first"] = LogTimeText(record.span->first, 'T');
    value["span"]["last"] = LogTimeText(record.span->last, 'T');
    if (record.span->firstOffset) {
      value["span"]["first_offset"] = OffsetText(*record.span->firstOffset);
    }
    if (record.span->lastOffset) {
      value["span"]["last_offset"] = OffsetText(*record.span->lastOffset);
    }
  }
  value["made"] = LogTimeText(UtcTime(record.made), 'T') + 'Z';
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "  ";
  return Json::writeString(writer, value) + '\n';
}

std::optional<CountRecord> ParseCountRecord(std::string_view text, std::string& problem)
{
  Json::Value value;
  std::string errors;
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  bool parsed = false;
  try {
    parsed = reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  } catch (const Json::Exception&) {
    // Nested deeper than the reader's stack limit.
  }
  if (!parsed) {
    problem = "is not JSON";
    return std::nullopt;
  }
  CountRecord record;
  problem = Read(value, record);
  if (!problem.empty()) {
    return std::nullopt;
  }
  return record;
}

std::optional<CountRecord> ReadCountRecord(const std::filesystem::path& path, std::string& problem)
{
  problem.clear();
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    return std::nullopt;
  }
  // A loop of symbolic links, say: the name is there, the record is not.
  if (error) {
    problem = "cannot be read";
    return std::nullopt;
  }
  // A pipe under the name would wait for a writer.
  if (!std::filesystem::is_regular_file(status)) {
    problem = "is not a regular file";
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) {
    problem = "cannot be read";
    return std::nullopt;
  }
  std::string text;
  std::array<char, 1 << 16> chunk{};
  while (file.read(chunk.data(), chunk.size()) || file.gcount() > 0) {
    text.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxRecordSize) {
      problem = "is too large to be a record";
      return std::nullopt;
    }
  }
  if (file.bad()) {
    problem = "cannot be read";
    return std::nullopt;
  }
  return ParseCountRecord(text, problem);
}
