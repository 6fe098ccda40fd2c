/*
 * Checks JSON text by recursive descent without building a document. document() reads one value
 * between optional white space, and value() picks the reader for each kind, which calls back into
 * value() for nested ones. They share the cursor pos_ and the nesting count depth_, and report a
 * refusal by throwing Refused, which hasUniqueKeys turns into false. Decoded strings are kept only
 * as the keys of objects still being read.
 */
#include "platform/geo/strict_json_reader.h"

#include <cstdint>
#include <string>
#include <set>

namespace talvo {

namespace {

// Internal refusal; never leaves hasUniqueKeys.
struct Refused {};

class Reader {
 public:
  // Holds a view, not a copy, so the text must outlive the reader.
  explicit Reader(std::string_view text) : text_(text) {}

  void document() {
    skipSpace();
    value();
    skipSpace();
    if (pos_ != text_.size()) throw Refused{};
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  // Gives a NUL at the end, which a NUL byte in the text would also give; callers therefore test
  // atEnd() as well where the two must differ.
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  void expect(char c) {
    if (peek() != c || atEnd()) throw Refused{};
    ++pos_;
  }

  void skipSpace() {
    while (!atEnd()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  void value() {
    if (atEnd()) throw Refused{};
    const char c = text_[pos_];
    if (c == '"') {
      (void)string();
    } else if (c == '{') {
      object();
    } else if (c == '[') {
      array();
    } else if (c == 't') {
      literal("true");
    } else if (c == 'f') {
      literal("false");
    } else if (c == 'n') {
      literal("null");
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      number();
    } else {
      throw Refused{};
    }
  }

  // Near the end substr() returns a shorter view, so "tru" fails the comparison without reading
  // past the text. Characters after the word are left to the caller: "truex" fails there.
  void literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) throw Refused{};
    pos_ += word.size();
  }

  // Runs before an object or array is read, so the limit also bounds the recursion: the 16th open
  // level passes and the 17th is refused. Each successful exit takes its level off again; a
  // refusal need not, since the reader is then dropped.
  void enter() {
    if (depth_ >= kMaxBridgeJsonDepth) throw Refused{};
    ++depth_;
  }

  void object() {
    enter();
    ++pos_;  // '{'
    skipSpace();
    if (peek() == '}' && !atEnd()) {
      ++pos_;
      --depth_;
      return;
    }
    // One set per object, so the same key may appear in a nested or neighbouring object.
    std::set<std::u16string> keys;
    for (;;) {
      if (peek() != '"' || atEnd()) throw Refused{};
      if (!keys.insert(string()).second) throw Refused{};
      skipSpace();
      expect(':');
      skipSpace();
      value();
      skipSpace();
      if (atEnd()) throw Refused{};
      if (text_[pos_] == '}') {
        ++pos_;
        break;
      }
      // The loop then demands a quotation mark, so a comma before the closing brace is refused.
      expect(',');
      skipSpace();
    }
    --depth_;
  }

  void array() {
    enter();
    ++pos_;  // '['
    skipSpace();
    if (peek() == ']' && !atEnd()) {
      ++pos_;
      --depth_;
      return;
    }
    for (;;) {
      value();
      skipSpace();
      if (atEnd()) throw Refused{};
      if (text_[pos_] == ']') {
        ++pos_;
        break;
      }
      // value() comes next and does not accept a closing bracket, so "[1,]" is refused.
      expect(',');
      skipSpace();
    }
    --depth_;
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // One UTF-8 sequence starting at pos_, appended as UTF-16 code units; malformed UTF-8
  // (overlong, surrogate, beyond U+10FFFF, cut short) is refused.
  void utf8Char(std::u16string& out) {
    // The lead byte sets how many bytes follow, its share of the bits and the smallest code point
    // allowed at that length. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9, which is "é".
    const auto lead = static_cast<std::uint8_t>(text_[pos_]);
    int extra = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) {
      out.push_back(static_cast<char16_t>(lead));
      ++pos_;
      return;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
      throw Refused{};
    }
    // The last byte of the sequence is at pos_ + extra and must lie inside the text before the
    // loop reads it.
    if (pos_ + extra >= text_.size()) throw Refused{};
    for (int i = 1; i <= extra; ++i) {
      const auto b = static_cast<std::uint8_t>(text_[pos_ + i]);
      if ((b & 0xC0) != 0x80) throw Refused{};
      cp = (cp << 6) | (b & 0x3F);
    }
    // C0 AF decodes to 0x2F, below the minimum of 0x80 for two bytes, so this overlong slash is
    // refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) throw Refused{};
    pos_ += extra + 1;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: the upper ten bits are 0x3D and the lower ten 0x200, giving the
      // pair D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }

  // The decoded value as UTF-16 code units, so "\u00e9" and a raw "é" compare equal.
  std::u16string string() {
    ++pos_;  // opening quotation mark
    std::u16string out;
    for (;;) {
      if (atEnd()) throw Refused{};
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      // The cast matters where char is signed: bytes from 0x80 up would be negative and look like
      // control characters.
      if (static_cast<unsigned char>(c) < 0x20) throw Refused{};
      if (c != '\\') {
        utf8Char(out);
        continue;
      }
      ++pos_;
      if (atEnd()) throw Refused{};
      const char e = text_[pos_++];
      switch (e) {
        case '"': out.push_back(u'"'); break;
        case '\\': out.push_back(u'\\'); break;
        case '/': out.push_back(u'/'); break;
        case 'b': out.push_back(u'\b'); break;
        case 'f': out.push_back(u'\f'); break;
        case 'n': out.push_back(u'\n'); break;
        case 'r': out.push_back(u'\r'); break;
        case 't': out.push_back(u'\t'); break;
        case 'u': {
          // pos_ is never beyond the size here, so the subtraction cannot wrap around.
          if (text_.size() - pos_ < 4) throw Refused{};
          unsigned unit = 0;
          for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(text_[pos_ + i]);
            if (d < 0) throw Refused{};
            unit = unit * 16 + static_cast<unsigned>(d);
          }
          pos_ += 4;
          // Each escape adds one code unit, so an escaped surrogate pair yields the same two units
          // as the raw character.
          out.push_back(static_cast<char16_t>(unit));
          break;
        }
        default: throw Refused{};
      }
    }
  }

  bool digitAt() const { return !atEnd() && text_[pos_] >= '0' && text_[pos_] <= '9'; }

  void digits() {
    if (!digitAt()) throw Refused{};
    while (digitAt()) ++pos_;
  }

  void number() {
    if (peek() == '-') ++pos_;
    if (!digitAt()) throw Refused{};
    // A leading zero must stand alone: "0" and "0.5" pass, "01" does not.
    if (text_[pos_] == '0') {
      ++pos_;
      if (digitAt()) throw Refused{};
    } else {
      digits();
    }
    if (!atEnd() && text_[pos_] == '.') {
      ++pos_;
      digits();
    }
    if (!atEnd() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (!atEnd() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      digits();
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

// Nothing but Refused is caught, so a failed allocation still reaches the caller.
bool hasUniqueKeys(std::string_view text) {
  try {
    Reader(text).document();
    return true;
  } catch (const Refused&) {
    return false;
  }
}

}  // namespace talvo
