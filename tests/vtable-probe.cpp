// Compiled as the programs are: a class whose vtable this object defines, with an entry for a
// function defined elsewhere, as the library's vtables have, so that the tests can see where the
// compiler keeps such tables in this code: read-only data, or, where the ABI has the compiler
// keep tables of global addresses writable whatever the code, writable data.
struct Probe {
    virtual ~Probe();
    [[nodiscard]] virtual int value() const;  // not defined here: the probe is never linked
};

Probe::~Probe() = default;
