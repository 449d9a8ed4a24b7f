// What the tests of the environment settings (VELMORA_CHARSET,
// VELMORA_RECEIPT, VELMORA_DRYRUN) share: bases made and read back, and a
// strict reader of the JSON lines of receipts and plans.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msgbase/inspect.h"
#include "platform/charset.h"
#include "run_program.h"
#include "base_fixture.h"
#include "scratch_dir.h"

namespace velmora::testing::modern {

using velmora::testing::makeBase;
using velmora::testing::readCheckedBase;

/// The base file and its indexes, byte for byte ("" for a missing one).
inline std::string baseBytes(const std::string& base) {
  return readWholeFile(base) + "|NDX|" + readWholeFile(base + ".NDX") + "|IDX|" + readWholeFile(base + ".IDX");
}

/// One JSON value of a flat object, in a form a test compares: "s:" and the
/// string (UTF-8), "n:" and the digits, or "true", "false", "null".
using JsonObject = std::map<std::string, std::string>;

/// A strict reader of one flat JSON object (strings, integers, true, false,
/// null): every escape checked, raw bytes valid UTF-8, no control bytes, no
/// key twice, nothing behind the object. Reports a failure and gives an
/// empty object for anything else.
class JsonLine {
 public:
  static JsonObject parse(const std::string& text) {
    JsonLine reader(text);
    JsonObject object;
    if (!reader.object(&object)) {
      ADD_FAILURE() << "not a JSON object at byte " << reader.at_ << ": " << text;
      return {};
    }
    return object;
  }

 private:
  explicit JsonLine(const std::string& text) : text_(text) {}

  void space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  bool take(char c) {
    space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  static void putUtf8(unsigned code, std::string* out) {
    if (code < 0x80) {
      *out += static_cast<char>(code);
    } else if (code < 0x800) {
      *out += static_cast<char>(0xC0 | (code >> 6));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      *out += static_cast<char>(0xE0 | (code >> 12));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (code >> 18));
      *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  bool hex4(unsigned* code) {
    if (at_ + 4 > text_.size()) return false;
    *code = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[at_++];
      int digit = (c >= '0' && c <= '9')   ? c - '0'
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                           : -1;
      if (digit < 0) return false;
      *code = *code * 16 + static_cast<unsigned>(digit);
    }
    return true;
  }
  bool string(std::string* out) {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++at_ >= text_.size()) return false;
        char e = text_[at_++];
        static const std::string kEscapes = "\"\\/bfnrt", kMeanings = "\"\\/\b\f\n\r\t";
        std::size_t which = kEscapes.find(e);
        if (which != std::string::npos) {
          *out += kMeanings[which];
          continue;
        }
        unsigned code = 0;
        if (e != 'u' || !hex4(&code)) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
          unsigned low = 0;
          if (text_.compare(at_, 2, "\\u") != 0) return false;
          at_ += 2;
          if (!hex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
          return false;
        }
        putUtf8(code, out);
        continue;
      }
      if (c < 0x80) {
        *out += static_cast<char>(c);
        ++at_;
        continue;
      }
      std::size_t n = utf8SequenceLength(c);
      if (n == 0 || at_ + n > text_.size() ||
          !isUtf8Character(reinterpret_cast<const unsigned char*>(text_.data() + at_), n)) {
        return false;
      }
      *out += text_.substr(at_, n);
      at_ += n;
    }
    return false;
  }
  bool value(std::string* out) {
    space();
    if (at_ < text_.size() && text_[at_] == '"') {
      *out = "s:";
      return string(out);
    }
    for (const char* word : {"true", "false", "null"}) {
      if (text_.compare(at_, std::strlen(word), word) == 0) {
        at_ += std::strlen(word);
        *out = word;
        return true;
      }
    }
    std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    std::size_t digits = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    if (at_ == digits || (text_[digits] == '0' && at_ - digits > 1)) return false;
    *out = "n:" + text_.substr(start, at_ - start);
    return true;
  }
  bool object(JsonObject* object) {
    if (!take('{')) return false;
    if (!take('}')) {
      do {
        std::string key, v;
        if (!string(&key) || !take(':') || !value(&v)) return false;
        if (!object->emplace(key, v).second) return false;
      } while (take(','));
      if (!take('}')) return false;
    }
    space();
    return at_ == text_.size();
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

/// The lines of a receipt or a plan, each ended by "\n", parsed.
inline std::vector<JsonObject> jsonLines(const std::string& text) {
  std::vector<JsonObject> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "last line without its line feed: " << text.substr(start);
      break;
    }
    lines.push_back(JsonLine::parse(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

inline std::string str(const std::string& s) { return "s:" + s; }
inline std::string num(long n) { return "n:" + std::to_string(n); }

}  // namespace velmora::testing::modern
