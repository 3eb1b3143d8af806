// Linked as tarvo and hello are: the runtime sets up the classic locale and the streams' facets
// in a leaner way than the library it is built from, and these are the behaviours that must not
// change with it. Exits 0 when all hold; otherwise prints what failed and exits 1.
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>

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

}  // namespace

int main() {
    const std::locale& classic = std::locale::classic();
    expect(std::has_facet<std::ctype<char>>(classic), "the classic locale has ctype<char>");
    expect(std::has_facet<std::messages<char>>(classic),
           "the classic locale has its last facet of char");
    expect(std::has_facet<std::codecvt<char32_t, char, std::mbstate_t>>(classic),
           "the classic locale has codecvt<char32_t, char>");
    expect(!std::has_facet<Marker>(classic), "the classic locale has no facet of the program's");
    expect(std::use_facet<std::numpunct<char>>(classic).decimal_point() == '.',
           "the classic decimal point");
    expect(std::use_facet<std::ctype<char>>(classic).widen('7') == '7', "classic widen");
    expect(put(classic, 1234567) == "1234567", "the classic locale puts an integer");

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
