// The test parameter block: the input is a series of replies of 49 bytes each (the last may
// be short), read one after the other over the defaults as "Parameter lesen" does; the
// test name through name() and setName(); the same bytes as a name typed by the user.
#include "device/parameterblock.h"
#include "tests/fuzz/fuzzcheck.h"

#include <cstdint>
#include <cstring>

namespace {

QByteArray NameBytes(const TParameterBlock& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.Testname.data()), TParameterBlock::NameSize);
}

// What setName stored: valid UTF-8 of at most 31 bytes, then zeros only.
QByteArray StoredName(const TParameterBlock& b)
{
    const QByteArray all = NameBytes(b);
    const qsizetype zero = all.indexOf('\0');
    const QByteArray name = zero < 0 ? all : all.left(zero);
    FUZZ_CHECK(name.isValidUtf8());
    return name;
}

// The name as the user types it: the longest whole-character prefix of its UTF-8 that fits.
void CheckTypedName(const QString& typed)
{
    TParameterBlock b;
    b.setName(typed);
    const QByteArray all = NameBytes(b);
    const QByteArray utf8 = typed.toUtf8();
    const QByteArray prefix = Utf8Prefix(typed, TParameterBlock::NameSize);
    FUZZ_CHECK(prefix.size() <= TParameterBlock::NameSize);
    FUZZ_CHECK(all.left(prefix.size()) == prefix);
    FUZZ_CHECK(all.mid(prefix.size()).count('\0') == all.size() - prefix.size());
    FUZZ_CHECK(utf8.startsWith(prefix));
    if (prefix.size() < utf8.size()) {
        // The next character would not have fitted.
        const QString rest = Utf8Text(utf8.mid(prefix.size()));
        const qsizetype len = rest.at(0).isHighSurrogate() && rest.size() > 1 ? 2 : 1;
        FUZZ_CHECK(prefix.size() + rest.left(len).toUtf8().size() > TParameterBlock::NameSize);
    }
    if (!typed.contains(QChar(u'\0')))
        FUZZ_CHECK_TEXT(b.name(), Utf8Text(prefix));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzBytes(data, size);
    TParameterBlock block = TParameterBlock::Defaults();
    for (qsizetype pos = 0; pos < input.size(); pos += TParameterBlock::Size) {
        const QByteArray reply = input.mid(pos, TParameterBlock::Size);
        const QByteArray before = block.encode();
        block.applyReply(reply);
        const QByteArray after = block.encode();
        FUZZ_CHECK(after.size() == TParameterBlock::Size);
        FUZZ_CHECK(after.left(reply.size()) == reply);
        FUZZ_CHECK(after.mid(reply.size()) == before.mid(reply.size()));

        // Currents read from the tester and sent back unchanged reach it unchanged.
        FUZZ_CHECK(MilliRoundHalfEven(block.Strom / 1000.0) == block.Strom);
        FUZZ_CHECK(MilliRoundHalfEven(block.MaxStrom / 1000.0) == block.MaxStrom);

        // The name shown is the bytes before the first zero; written back it gives the same
        // bytes when they are UTF-8, and always something valid that fits.
        const QByteArray raw = NameBytes(block);
        const qsizetype zero = raw.indexOf('\0');
        const QByteArray shown = zero < 0 ? raw : raw.left(zero);
        const QString name = block.name();
        TParameterBlock back = block;
        back.setName(name);
        const QByteArray stored = StoredName(back);
        if (shown.isValidUtf8()) {
            FUZZ_CHECK(name.toUtf8() == shown);
            FUZZ_CHECK(stored == shown);
            FUZZ_CHECK(back.encode() == (block.encode().left(18 + shown.size()) +
                                         QByteArray(TParameterBlock::NameSize - shown.size(), '\0')));
        }
    }

    // The same bytes as text typed into the name field, once read as UTF-8, once as UTF-16
    // code units (which may hold lone surrogates).
    CheckTypedName(Utf8Text(input));
    TParameterBlock units;
    units.setName(QString(reinterpret_cast<const QChar*>(input.constData()), input.size() / 2));
    StoredName(units);
    return 0;
}
