// velmora-bench-workload: writes the input files the benchmarks post.
//
//   velmora-bench-workload texts DIR COUNT          COUNT text files of 1 to 200 lines
//                                                   (T0001.TXT ...) and DIR/LIST, an @list
//   velmora-bench-workload bigtext FILE MEGABYTES   one text file of that size
//   velmora-bench-workload capture FILE MESSAGES    a capture of that many messages
//   velmora-bench-workload answers DIR RECORDS MEGABYTES
//                                                   DIR/ANSWER1.TXT of RECORDS callers and
//                                                   four caller logs DIR/CALLER1..4 of
//                                                   MEGABYTES together
//   velmora-bench-workload small FILE               one message of a few lines
//
// Every file is the same at every run: the text comes from a fixed-seed
// generator, so two runs of a benchmark post the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// splitmix64: small, fast, and the same sequence everywhere.
std::uint64_t state = 0x5EED5EED12345678ULL;
std::uint64_t next() {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}
/// A number from lo to hi, both included.
int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }

const char* const kWords[] = {
    "the",    "board",  "message", "caller", "sysop",  "upload", "file",   "door",  "modem",
    "baud",   "night",  "weekly",  "news",   "meeting", "club",  "swap",   "cable", "disk",
    "ratio",  "time",   "bulletin", "node",  "echo",   "mail",   "reply",  "thanks", "please",
    "and",    "of",     "to",      "a",      "in",     "is",     "for",    "on",    "with",
};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

const char* const kFirstNames[] = {"JANE",  "JOHN",   "MARY",  "TOM",    "ANNA",  "PETER",
                                   "LUCY",  "OSCAR",  "RITA",  "SAM",    "NORA",  "VICTOR",
                                   "HELEN", "MARTIN", "EDITH", "GEORGE"};
constexpr int kFirstNameCount = sizeof kFirstNames / sizeof kFirstNames[0];
const char* const kSyllables[] = {"KAR", "MON", "DEL", "VIS", "TOR", "BEN", "LAS", "FIN",
                                  "GOR", "HAL", "RUN", "SEL", "PAT", "WEN", "COR", "DAM",
                                  "LUK", "NES", "OTT", "ZEV"};
const char* const kTowns[] = {"SPRINGFIELD", "OGDEN", "LAKE CITY", "SHELBYVILLE", "RIVERTON"};
const char* const kActivities[] = {"Opened door 3",        "Read 12 messages",
                                   "Downloaded FILE.ZIP",  "Entered conference 2",
                                   "Left a comment",       "Logged off",
                                   "Uploaded NEWS.ZIP",    "Joined conference 1",
                                   "Scanned new files",    "Time limit warning"};

FILE* create(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(2);
  }
  // Big writes: the generator should not be the slow part of the bench.
  std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
  return f;
}

void finish(FILE* f, const std::string& path) {
  if (std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
}

// A line of text of up to `width` characters, with a DOS line end.
std::string textLine(int width) {
  std::string line;
  while (true) {
    const char* word = kWords[next() % kWordCount];
    if (static_cast<int>(line.size() + std::strlen(word) + 1) > width) break;
    if (!line.empty()) line += ' ';
    line += word;
  }
  return line + "\r\n";
}

// One line of an ordinary text file: mostly text, now and then a blank line.
std::string bodyLine() { return between(0, 9) == 0 ? std::string("\r\n") : textLine(between(20, 76)); }

// Caller number `i` as a name no other caller's name begins with: the
// surname's three syllables are distinct for every i below 8000.
std::string callerName(int i) {
  std::string name = kFirstNames[i % kFirstNameCount];
  name += ' ';
  name += kSyllables[i % 20];
  name += kSyllables[(i / 20) % 20];
  name += kSyllables[(i / 400) % 20];
  return name;
}

void writeTexts(const std::string& dir, int count) {
  FILE* list = create(dir + "/LIST");
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "T%04d.TXT", i);
    std::string path = dir + "/" + name;
    FILE* f = create(path);
    int lines = between(1, 200);
    for (int l = 0; l < lines; ++l) std::fputs(bodyLine().c_str(), f);
    finish(f, path);
    std::fprintf(list, "%s\r\n", path.c_str());
  }
  finish(list, dir + "/LIST");
}

// Lines of a big text file are long, so that its parts end at the 8000-byte
// rule and 40 MB stay below the 9999 parts of a run without -x.
void writeBigText(const std::string& path, long megabytes) {
  FILE* f = create(path);
  long target = megabytes * 1024 * 1024;
  long written = 0;
  while (written < target) {
    std::string line = between(0, 19) == 0 ? std::string("\r\n") : textLine(between(60, 160));
    std::fputs(line.c_str(), f);
    written += static_cast<long>(line.size());
  }
  finish(f, path);
}

void writeCapture(const std::string& path, int messages) {
  FILE* f = create(path);
  const std::string ruler = std::string(77, '-') + "\r\n";
  for (int m = 0; m < messages; ++m) {
    std::fprintf(f, "Date: %02d-%02d-93 (%02d:%02d)              Number: %d\r\n", between(1, 12),
                 between(1, 28), between(0, 23), between(0, 59), 1000 + m);
    std::fprintf(f, "  To: %s\r\n", between(0, 3) == 0 ? "ALL" : callerName(between(0, 999)).c_str());
    std::fprintf(f, "From: %s, %s\r\n", callerName(between(0, 999)).c_str(), kTowns[m % 5]);
    std::string subject = "Re: " + textLine(30);
    subject.resize(subject.size() - 2);
    subject.resize(38, ' ');
    std::fprintf(f, "Subj: %s%s\r\n", subject.c_str(), between(0, 4) == 0 ? "R" : "P");
    std::fputs(ruler.c_str(), f);
    int lines = between(1, 15);
    for (int l = 0; l < lines; ++l) std::fputs(textLine(between(20, 76)).c_str(), f);
    std::fputs("\r\n", f);
  }
  finish(f, path);
}

// A 64-byte caller log record: the text cut or padded to 62 bytes, CR, LF.
void logRecord(FILE* f, const std::string& text) {
  char record[64];
  std::memset(record, ' ', 62);
  std::memcpy(record, text.data(), text.size() < 62 ? text.size() : 62);
  record[62] = '\r';
  record[63] = '\n';
  std::fwrite(record, 1, sizeof record, f);
}

void writeAnswers(const std::string& dir, int records, long megabytes) {
  // A quarter more callers use the board than answer the questionnaire.
  int callers = records + records / 4;
  if (callers > 7999) callers = 7999;

  std::string answerPath = dir + "/ANSWER1.TXT";
  FILE* answers = create(answerPath);
  for (int r = 0; r < records; ++r) {
    std::fprintf(answers, "%s\r\n", std::string(40, '*').c_str());
    std::fprintf(answers, "From: %s, %s\r\n", callerName(r).c_str(), kTowns[r % 5]);
    for (int q = 1; q <= 5; ++q) {
      std::string answer = textLine(between(10, 50));
      std::fprintf(answers, "Q%d? %s", q, answer.c_str());
    }
  }
  finish(answers, answerPath);

  constexpr int kLogs = 4;
  long perLog = megabytes * 1024 * 1024 / kLogs / 64;  // records per log
  for (int log = 1; log <= kLogs; ++log) {
    std::string path = dir + "/CALLER" + std::to_string(log);
    FILE* f = create(path);
    long written = 0;
    while (written < perLog) {
      // One call: its header, then what the caller did.
      int hour = between(0, 23), minute = between(0, 59);
      char header[80];
      std::snprintf(header, sizeof header, "%02d-%02d-24 (%02d:%02d) %s (%s)", between(1, 12),
                    between(1, 28), hour, minute, callerName(between(0, callers - 1)).c_str(),
                    kTowns[between(0, 4)]);
      logRecord(f, header);
      ++written;
      int lines = between(3, 15);
      for (int l = 0; l < lines && written < perLog; ++l) {
        char line[80];
        std::snprintf(line, sizeof line, "         (%02d:%02d) %s", hour, minute,
                      kActivities[between(0, 9)]);
        logRecord(f, line);
        ++written;
      }
      if (between(0, 20) == 0 && written < perLog) {
        logRecord(f, std::string(62, '*'));
        ++written;
      }
    }
    finish(f, path);
  }
}

void writeSmall(const std::string& path) {
  FILE* f = create(path);
  std::fputs("SUBJECT: Start-up cost\r\n\r\nOne short message.\r\nTwo lines of text.\r\n", f);
  finish(f, path);
}

// A journal of `lines` lines as a year of daily runs leaves it: about 650
// bytes each, every one with a key of its own.
void writeJournal(const std::string& path, long lines) {
  FILE* f = create(path);
  for (long i = 0; i < lines; ++i) {
    // Any 64 hex digits will do for a key no message of the run has.
    unsigned long long a = 0x9E3779B97F4A7C15ull * static_cast<unsigned long long>(i + 1);
    unsigned long long b = a ^ (a >> 29) ^ 0xBF58476D1CE4E5B9ull;
    std::fprintf(f,
                 "{\"base\":\"/srv/pcb/MAIN/MSGS\",\"number\":%ld,\"block\":%ld,\"receiver\":\"ALL\","
                 "\"sender\":\"SYSOP (VELMORA PROCESS)\",\"subject\":\"TXT: NEWS%04ld.TXT\","
                 "\"date\":\"01-15-24\",\"time\":\"14:05\",\"receiverOnly\":false,\"echo\":false,"
                 "\"source\":\"text\",\"file\":\"/srv/pcb/reports/NEWS%04ld.TXT\",\"part\":1,"
                 "\"carbonCopy\":false,\"bytes\":1234,\"digest\":\"%016llx%016llx%016llx%016llx\","
                 "\"fileWritten\":\"1705327500.000000000\",\"baseDevice\":2049,\"baseInode\":1234567,"
                 "\"baseBirth\":\"1705327400.000000000\",\"basePath\":\"/srv/pcb/MAIN/MSGS\","
                 "\"stored\":\"%016llx%016llx%016llx%016llx\",\"key\":\"%016llx%016llx%016llx%016llx\"}\n",
                 i + 1, 2 * i + 2, i % 10000, i % 10000, b, a, b, a, a, a, b, b, a, b, a, b);
  }
  finish(f, path);
}

[[noreturn]] void usage() {
  std::fputs(
      "usage: velmora-bench-workload texts DIR COUNT | bigtext FILE MB | capture FILE N |\n"
      "       answers DIR RECORDS MB | small FILE | journal FILE LINES\n",
      stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) usage();
  std::string what = argv[1];
  std::string path = argv[2];
  if (what == "texts" && argc == 4) {
    writeTexts(path, std::atoi(argv[3]));
  } else if (what == "bigtext" && argc == 4) {
    writeBigText(path, std::atol(argv[3]));
  } else if (what == "capture" && argc == 4) {
    writeCapture(path, std::atoi(argv[3]));
  } else if (what == "answers" && argc == 5) {
    writeAnswers(path, std::atoi(argv[3]), std::atol(argv[4]));
  } else if (what == "small" && argc == 3) {
    writeSmall(path);
  } else if (what == "journal" && argc == 4) {
    writeJournal(path, std::atol(argv[3]));
  } else {
    usage();
  }
  return 0;
}
