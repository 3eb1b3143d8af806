// Linked as tarvo and hello are: the runtime sets up the classic locale and the streams' facets
// in a leaner way than the library it is built from, and these are the behaviours that must not
// change with it. Exits 0 when all hold; otherwise prints what failed and exits 1.
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <locale>
#include <numeric>
#include <sstream>
#include <string>
#include <typeinfo>

namespace {

int failures = 0;

void expect(bool holds, const char* what) {
    if (!holds) {
        std::printf("failed: %s\n", what);
        ++failures;
    }
}

// A facet of the program's own.
struct Marker : std::locale::facet {
    static std::locale::id id;
};
// locale::id's constructor does nothing, though it is not declared noexcept.
std::locale::id Marker::id;  // NOLINT(cert-err58-cpp)

// Widens digits to letters: a ctype<char> whose widen is not the identity.
struct Lettered : std::ctype<char> {
    Lettered() : std::ctype<char>(nullptr, false, 1) {}

protected:
    char do_widen(char c) const override {
        return c >= '0' && c <= '9' ? static_cast<char>(c - '0' + 'a') : c;
    }
    const char* do_widen(const char* low, const char* high, char* to) const override {
        for (; low != high; ++low, ++to) {
            *to = do_widen(*low);
        }
        return high;
    }
};

// Puts every integer as "#".
struct Hashed : std::num_put<char> {
    Hashed() : std::num_put<char>(1) {}

protected:
    iter_type do_put(iter_type out, std::ios_base&, char, long) const override {
        *out++ = '#';
        return out;
    }
};

// A facet type of its own that is a ctype<char> too: it has an index of its own, and a stream
// must not take it for its ctype.
struct Other : Lettered {
    static std::locale::id id;
};
// locale::id's constructor does nothing, though it is not declared noexcept.
std::locale::id Other::id;  // NOLINT(cert-err58-cpp)

template <typename Value>
std::string put(const std::locale& locale, const Value& value) {
    std::ostringstream out;
    out.imbue(locale);
    out << value;
    return out.str();
}

// Widens one byte, `changed`, to another, and every other byte to itself: the first widen of a
// range compares such a table with the identity to tell whether later ones may copy instead.
struct OneChanged : std::ctype<char> {
    explicit OneChanged(unsigned char byte) : std::ctype<char>(nullptr, false, 1), changed(byte) {}

protected:
    char do_widen(char c) const override {
        return static_cast<unsigned char>(c) == changed ? static_cast<char>(c ^ 1) : c;
    }
    const char* do_widen(const char* low, const char* high, char* to) const override {
        for (; low != high; ++low, ++to) {
            *to = do_widen(*low);
        }
        return high;
    }

private:
    unsigned char changed;
};

// The classic ctype<char>'s own table of each byte's classes, which only a ctype can see.
struct ClassicTable : std::ctype<char> {
    static const mask* get() { return classic_table(); }
};

// Each class that a ctype<char> tells, beside the C library's test for it.
struct Class {
    std::ctype_base::mask mask;
    int (*test)(int);
    const char* name;
};
const std::array classes = {
    Class{std::ctype_base::upper, [](int c) { return std::isupper(c); },
          "classic upper, as <cctype>'s"},
    Class{std::ctype_base::lower, [](int c) { return std::islower(c); },
          "classic lower, as <cctype>'s"},
    Class{std::ctype_base::alpha, [](int c) { return std::isalpha(c); },
          "classic alpha, as <cctype>'s"},
    Class{std::ctype_base::digit, [](int c) { return std::isdigit(c); },
          "classic digit, as <cctype>'s"},
    Class{std::ctype_base::xdigit, [](int c) { return std::isxdigit(c); },
          "classic xdigit, as <cctype>'s"},
    Class{std::ctype_base::space, [](int c) { return std::isspace(c); },
          "classic space, as <cctype>'s"},
    Class{std::ctype_base::print, [](int c) { return std::isprint(c); },
          "classic print, as <cctype>'s"},
    Class{std::ctype_base::cntrl, [](int c) { return std::iscntrl(c); },
          "classic cntrl, as <cctype>'s"},
    Class{std::ctype_base::punct, [](int c) { return std::ispunct(c); },
          "classic punct, as <cctype>'s"},
    Class{std::ctype_base::blank, [](int c) { return std::isblank(c); },
          "classic blank, as <cctype>'s"},
    Class{std::ctype_base::graph, [](int c) { return std::isgraph(c); },
          "classic graph, as <cctype>'s"},
    Class{std::ctype_base::alnum, [](int c) { return std::isalnum(c); },
          "classic alnum, as <cctype>'s"},
};

// The characters that the classic locale writes and reads numbers with, each in some row: both
// signs, each base's prefix, and every digit of each base in both cases.
using std::ios_base;
struct Number {
    ios_base::fmtflags flags;
    long value;
    const char* text;
};
constexpr std::array written = {
    Number{ios_base::dec | ios_base::showpos, 1234567890L, "+1234567890"},
    Number{ios_base::dec, -9876543210L, "-9876543210"},
    Number{ios_base::hex | ios_base::showbase, 0x1234567890abcdefL, "0x1234567890abcdef"},
    Number{ios_base::hex | ios_base::showbase | ios_base::uppercase, 0x1234567890abcdefL,
           "0X1234567890ABCDEF"},
    Number{ios_base::oct | ios_base::showbase, 076543210L, "076543210"},
};
constexpr std::array read = {
    Number{ios_base::dec, 1234567890L, "+1234567890"},
    Number{ios_base::dec, -9876543210L, "-9876543210"},
    Number{ios_base::hex, 0x1234567890abcdefL, "0x1234567890abcdef"},
    Number{ios_base::hex, 0x1234567890abcdefL, "0X1234567890ABCDEF"},
    Number{ios_base::oct, 076543210L, "76543210"},
    Number{ios_base::fmtflags{}, 0xfeL, "0XFe"},
};

// Every standard facet of char that the classic locale has.
template <typename... Facets>
struct FacetsOf {
    static void expectIn(const std::locale& locale) {
        (expect(std::has_facet<Facets>(locale), typeid(Facets).name()), ...);
    }
};
using CharFacets =
    FacetsOf<std::ctype<char>, std::codecvt<char, char, std::mbstate_t>,
             std::codecvt<char32_t, char, std::mbstate_t>,
             std::codecvt<char16_t, char, std::mbstate_t>,
             std::codecvt<char32_t, char8_t, std::mbstate_t>,
             std::codecvt<char16_t, char8_t, std::mbstate_t>, std::numpunct<char>,
             std::num_get<char>, std::num_put<char>, std::collate<char>,
             std::moneypunct<char, false>, std::moneypunct<char, true>, std::money_get<char>,
             std::money_put<char>, std::time_get<char>, std::time_put<char>, std::messages<char>>;

}  // namespace

int main() {
    const std::locale& classic = std::locale::classic();
    CharFacets::expectIn(classic);
    expect(!std::has_facet<Marker>(classic), "the classic locale has no facet of the program's");
    // Each byte widens to itself in the classic locale, one at a time and as a range; and a
    // ctype that widens one byte to another does so, wherever in the table that byte is.
    const auto& classicCtype = std::use_facet<std::ctype<char>>(classic);
    std::array<char, 256> bytes{};
    std::iota(bytes.begin(), bytes.end(), '\0');
    bool identity = true;
    for (const char c : bytes) {
        identity = identity && classicCtype.widen(c) == c;
    }
    expect(identity, "classic widen of each byte");
    std::array<char, 256> widened{};
    classicCtype.widen(bytes.data(), bytes.data() + bytes.size(), widened.data());
    expect(widened == bytes, "classic widen of every byte at once");
    bool each = true;
    for (std::size_t changed = 0; changed < bytes.size(); ++changed) {
        const OneChanged ctype(static_cast<unsigned char>(changed));
        // The first widen of a range sets up the table and widens through do_widen; the
        // second takes the table's word for it.
        ctype.widen(bytes.data(), bytes.data() + bytes.size(), widened.data());
        ctype.widen(bytes.data(), bytes.data() + bytes.size(), widened.data());
        std::array<char, 256> expected = bytes;
        expected.at(changed) = static_cast<char>(expected.at(changed) ^ 1);
        each = each && widened == expected;
    }
    expect(each, "a ctype's own widen of every byte at once, whichever byte it changes");
    // The classic ctype looks each byte up in a table, which holds the classes that the C
    // library gives each byte in the "C" locale, one at a time and as a range.
    expect(ClassicTable::get() != nullptr, "the classic ctype has a table");
    std::array<std::ctype_base::mask, 256> masks{};
    classicCtype.is(bytes.data(), bytes.data() + bytes.size(), masks.data());
    for (const Class& kind : classes) {
        bool same = true;
        for (const char c : bytes) {
            const bool inC = kind.test(static_cast<unsigned char>(c)) != 0;
            const auto index = static_cast<unsigned char>(c);
            same = same && classicCtype.is(kind.mask, c) == inC &&
                   ((masks.at(index) & kind.mask) != 0) == inC;
        }
        expect(same, kind.name);
    }
    expect(std::use_facet<std::numpunct<char>>(classic).decimal_point() == '.',
           "the classic decimal point");
    expect(std::use_facet<std::ctype<char>>(classic).widen('7') == '7', "classic widen");
    expect(put(classic, 1234567) == "1234567", "the classic locale puts an integer");
    for (const Number& number : written) {
        std::ostringstream out;
        out.flags(number.flags);
        out << number.value;
        if (out.str() != number.text) {
            std::printf("failed: the classic locale puts %s as \"%s\"\n", number.text,
                        out.str().c_str());
            ++failures;
        }
    }
    for (const Number& number : read) {
        std::istringstream in(number.text);
        in.flags(number.flags);
        long value = 0;
        in >> value;
        if (value != number.value || !in.eof() || in.fail()) {
            std::printf("failed: the classic locale reads \"%s\" as %ld, not %ld\n", number.text,
                        value, number.value);
            ++failures;
        }
    }

    std::ostringstream plain;
    plain << 42 << std::endl;
    expect(plain.str() == "42\n", "a stream in the global locale puts 42 and a new line");

    {
        const std::locale lettered(classic, new Lettered);
        const auto& ctype = std::use_facet<std::ctype<char>>(lettered);
        expect(ctype.widen('5') == 'f', "a ctype's own widen of one char");
        char wide[4] = {};
        ctype.widen("190", "190" + 3, wide);
        expect(std::string(wide) == "bja", "a ctype's own widen of a range, after its first widen");
        expect(put(lettered, 305) == "daf", "a stream puts its digits through its locale's ctype");

        const std::locale hashed(classic, new Hashed);
        expect(put(hashed, 305L) == "#", "a stream puts through its locale's num_put");

        const std::locale other(classic, new Other);
        expect(put(other, 305) == "305", "a stream's ctype is the one at ctype<char>'s index");
        expect(std::has_facet<Other>(other) &&
                   std::has_facet<Marker>(std::locale(classic, new Marker)),
               "facets of the program's own are found at their own indexes");

        std::istringstream in("77 x");
        in.imbue(hashed);
        int number = 0;
        in >> number;
        expect(number == 77 && in.good(), "a stream reads through its locale's num_get");
    }

    // The locales made above are gone; the classic locale's facets must still be there.
    expect(put(std::locale::classic(), 9) == "9", "the classic locale outlives its copies");
    return failures == 0 ? 0 : 1;
}
