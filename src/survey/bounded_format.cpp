/*
 * Renders a subset of printf into a caller's buffer. formatInto walks the format, sends literal
 * stretches straight to Out and parses each conversion into a Field. Integers pass through
 * putUnsigned, which makes the digits, and numbers, characters and strings all end in putField,
 * which adds sign and padding. Since only Out touches the buffer, its limit is the one place where
 * text is cut, and its destructor ends the text with a zero.
 */
#include "survey/bounded_format.h"

#include <cstdarg>
#include <cstring>

namespace torvask {

namespace {

// The buffer as it fills: what does not fit is dropped, the rest stays.
class Out {
  public:
    // One byte is held back for the zero, so size must be at least 1; a size of 0 would wrap left_
    // to a huge value.
    Out(char* buffer, std::size_t size) : at_(buffer), left_(size - 1) {}
    // at_ goes no further than the byte held back, so the zero fits even after a cut. It is
    // written on every way out of the function that owns the object.
    ~Out() { *at_ = '\0'; }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;

    void put(const char* text, std::size_t n) {
        // Once the room is used up, later calls add nothing, and written_ counts only the bytes
        // stored.
        if (n > left_) n = left_;
        if (n == 0) return;
        std::memcpy(at_, text, n);
        at_ += n;
        left_ -= n;
        written_ += n;
    }
    void repeat(char c, std::size_t n) {
        if (n > left_) n = left_;
        if (n == 0) return;
        std::memset(at_, c, n);
        at_ += n;
        left_ -= n;
        written_ += n;
    }
    std::size_t written() const { return written_; }

  private:
    char* at_;
    std::size_t left_;
    std::size_t written_ = 0;
};

struct Field {
    bool left = false;  // '-'
    bool zero = false;  // '0'
    std::size_t width = 0;
    // Kept apart from 0, because an explicit precision of 0 has its own meaning: no digits for the
    // value 0, and no text for a string.
    int precision = -1;  // none
};

// Moves the caller's pointer past the digits. With no digits the result is 0, so a '.' standing
// alone means precision 0.
std::size_t readNumber(const char*& f) {
    std::size_t n = 0;
    while (*f >= '0' && *f <= '9')
        n = n * 10 + static_cast<std::size_t>(*f++ - '0');
    return n;
}

// `digits` (after a minus sign when `negative`) in the width and precision `field` gives.
void putField(Out& out, const Field& field, bool negative, const char* digits, std::size_t n) {
    const std::size_t signLength = negative ? 1 : 0;
    const std::size_t zeros = field.precision >= 0 && static_cast<std::size_t>(field.precision) > n
                                  ? static_cast<std::size_t>(field.precision) - n
                                  : 0;
    const std::size_t body = signLength + zeros + n;
    // The comparison keeps the unsigned subtraction from wrapping when the body is wider than the
    // field. For "%8.4X" and 0x2F, n is 2, zeros is 2 and body is 4, so 4 spaces go before 002F.
    const std::size_t pad = field.width > body ? field.width - body : 0;
    // '0' fills the width with zeros after the sign, unless a precision is given.
    const bool zeroFill = field.zero && !field.left && field.precision < 0;
    if (!field.left && !zeroFill) out.repeat(' ', pad);
    // The sign goes out between the two kinds of padding: "%05d" of -42 has a pad of 2 and gives
    // -0042, while "%5d" gives two spaces and then -42.
    out.put("-", signLength);
    if (zeroFill) out.repeat('0', pad);
    out.repeat('0', zeros);
    out.put(digits, n);
    if (field.left) out.repeat(' ', pad);
}

void putUnsigned(Out& out, const Field& field, bool negative, unsigned long value, unsigned base,
                 const char* numerals) {
    // The largest 64-bit value takes 20 decimal digits, and fewer in base 16.
    char digits[24];
    char* const end = digits + sizeof digits;
    char* first = end;
    // Precision 0 and the value 0: no digits at all.
    if (value != 0 || field.precision != 0) {
        // Digits come out lowest first, so they are stored backwards from the end. The test at the
        // bottom of the loop gives the value 0 its single digit.
        do {
            *--first = numerals[value % base];
            value /= base;
        } while (value != 0);
    }
    putField(out, field, negative, first, static_cast<std::size_t>(end - first));
}

}  // namespace

std::size_t formatInto(char* buffer, std::size_t size, const char* format, ...) {
    // With no room even for the zero, the buffer is left untouched, and this must come before Out
    // is built.
    if (size == 0) return 0;
    Out out(buffer, size);
    std::va_list args;
    va_start(args, format);
    for (const char* f = format; *f != '\0';) {
        if (*f != '%') {
            const char* end = std::strchr(f, '%');
            const std::size_t n =
                end != nullptr ? static_cast<std::size_t>(end - f) : std::strlen(f);
            out.put(f, n);
            f += n;
            continue;
        }
        ++f;
        Field field;
        // Flags may come in any order. Taking the zeros here makes the 0 of "%05d" a flag and
        // leaves 5 as the width.
        for (;; ++f) {
            if (*f == '-') {
                field.left = true;
            } else if (*f == '0') {
                field.zero = true;
            } else {
                break;
            }
        }
        field.width = readNumber(f);
        if (*f == '.') {
            ++f;
            field.precision = static_cast<int>(readNumber(f));
        }
        const bool isLong = *f == 'l';
        if (isLong) ++f;
        // A format that ends inside a conversion puts its terminating zero here, and the default
        // case returns before f, now past the end, is read again.
        switch (const char conversion = *f++) {
            case 'd':
            case 'i': {
                const long value = isLong ? va_arg(args, long) : va_arg(args, int);
                // Negating as unsigned gives the right magnitude even for the smallest long, whose
                // negation does not fit in a long.
                const unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value)
                                                          : static_cast<unsigned long>(value);
                putUnsigned(out, field, value < 0, magnitude, 10, "0123456789");
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                const unsigned long value =
                    isLong ? va_arg(args, unsigned long) : va_arg(args, unsigned);
                if (conversion == 'u') {
                    putUnsigned(out, field, false, value, 10, "0123456789");
                } else {
                    putUnsigned(out, field, false, value, 16,
                                conversion == 'x' ? "0123456789abcdef" : "0123456789ABCDEF");
                }
                break;
            }
            case 'c': {
                const char c = static_cast<char>(va_arg(args, int));
                // The precision is reset because putField would take it as a minimum number of
                // digits and put zeros before the text; the '0' flag is dropped too, so the
                // padding is spaces.
                putField(out, Field{field.left, false, field.width, -1}, false, &c, 1);
                break;
            }
            case 's': {
                const char* text = va_arg(args, const char*);
                // With a precision, no more than that many bytes are examined, so the text needs
                // no terminating zero within them.
                const std::size_t n = field.precision >= 0
                                          ? strnlen(text, static_cast<std::size_t>(field.precision))
                                          : std::strlen(text);
                putField(out, Field{field.left, false, field.width, -1}, false, text, n);
                break;
            }
            case '%':
                out.put("%", 1);
                break;
            default:  // not one of the conversions above: the format ends here
                va_end(args);
                return out.written();
        }
    }
    va_end(args);
    return out.written();
}

}  // namespace torvask
