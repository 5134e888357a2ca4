#include "files/datfile.h"

#include "core/errors.h"
#include "core/numberformat.h"

#include <QIODevice>
#include <QStringDecoder>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

namespace {

// Any character with a code of 32 or less counts as a blank.
bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view TrimLeft(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    return s.substr(i);
}

std::string_view Trim(std::string_view s)
{
    s = TrimLeft(s);
    std::size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1]))
        --n;
    return s.substr(0, n);
}

// Compares after upper-casing the ASCII letters of `s`; `upper` is already in capitals.
bool EqualsUpper(std::string_view s, std::string_view upper)
{
    if (s.size() != upper.size())
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != upper[i])
            return false;
    }
    return true;
}

// A decimal number in full: optional sign, digits with at most one "." (at least one
// digit), optional exponent. "." is the point whatever the locale.
std::optional<double> StrictDecimal(std::string_view s, bool lowerExponent)
{
    const std::size_t n = s.size();
    std::size_t i = 0;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    std::size_t fractionDigits = 0;
    uint64_t mantissa = 0; // the digits as one integer while there are at most 19
    while (i < n && IsDigit(s[i])) {
        mantissa = mantissa * 10 + uint64_t(s[i] - '0');
        ++i;
        ++digits;
    }
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && IsDigit(s[i])) {
            mantissa = mantissa * 10 + uint64_t(s[i] - '0');
            ++i;
            ++digits;
            ++fractionDigits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    bool exponent = false;
    if (i < n && (s[i] == 'E' || (lowerExponent && s[i] == 'e'))) {
        exponent = true;
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        while (i < n && IsDigit(s[i])) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    // The usual row value ("5.400"): up to 15 digits are exact as a double, and so is every
    // power of ten up to 1e22; one division rounds the exact quotient once, to the same
    // double that the full conversion below finds, only much faster.
    static constexpr double PowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (!exponent && digits <= 15) {
        const double value = double(mantissa) / PowersOfTen[fractionDigits];
        return s[0] == '-' ? -value : value;
    }
    // from_chars takes no leading "+"; the syntax is checked above, so it only converts.
    const char* first = s.data();
    const char* last = s.data() + n;
    if (*first == '+')
        ++first;
    double value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || ptr != last)
        return std::nullopt; // out of range
    return value;
}

// Low 8 bits of an unsigned decimal integer of any length; 0 unless the text is all digits.
uint8_t LowByteOfDigits(std::string_view s)
{
    if (s.empty())
        return 0;
    unsigned value = 0;
    for (char c : s) {
        if (!IsDigit(c))
            return 0;
        value = (value * 10 + unsigned(c - '0')) & 0xFFu;
    }
    return uint8_t(value);
}

// Hands out the line [begin, end) of a buffer: cut to MaxLineLength, CR of CR LF removed.
std::string_view LineOf(const char* begin, std::size_t length, bool endedByLf)
{
    if (endedByLf && length > 0 && begin[length - 1] == '\r' && length <= MaxLineLength)
        --length;
    if (length > MaxLineLength)
        length = MaxLineLength;
    return {begin, length};
}

constexpr std::size_t BlockSize = 256 * 1024;

// UTF-8 bytes as text. A leading U+FEFF is a character of the text here, not a byte-order
// mark to drop (QString::fromUtf8 drops it).
QString TextOf(std::string_view bytes)
{
    QStringDecoder decode(QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

} // namespace

// ---------------------------------------------------------------------------------------
// Line sources

TDeviceLineReader::TDeviceLineReader(QIODevice& device, QString name)
    : FDevice(device), FName(std::move(name)), FBuffer(new char[BlockSize])
{
}

bool TDeviceLineReader::Fill()
{
    FPos = FEnd = 0;
    if (FEof)
        return false;
    const qint64 got = FDevice.read(FBuffer.get(), qint64(BlockSize));
    if (got < 0)
        throw TUserError(
            QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2").arg(FName, FDevice.errorString()));
    if (got == 0) {
        FEof = true;
        return false;
    }
    FEnd = std::size_t(got);
    return true;
}

qint64 TDeviceLineReader::BytesLeft() const
{
    if (FDevice.isSequential())
        return -1;
    return std::max<qint64>(0, FDevice.size() - FDevice.pos()) + qint64(FEnd - FPos);
}

bool TDeviceLineReader::ReadLine(std::string_view& line)
{
    FLine.clear();
    bool any = false; // something of this line was seen
    bool kept = true; // FLine has not reached MaxLineLength
    for (;;) {
        if (FPos == FEnd && !Fill()) {
            if (!any)
                return false;
            line = LineOf(FLine.data(), FLine.size(), false);
            FLastLineEnded = false;
            return true;
        }
        const char* start = FBuffer.get() + FPos;
        const std::size_t avail = FEnd - FPos;
        const char* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
        const std::size_t take = lf ? std::size_t(lf - start) : avail;
        if (!any && lf) {
            // The whole line lies in the block: hand it out without copying.
            FPos += take + 1;
            line = LineOf(start, take, true);
            FLastLineEnded = true;
            return true;
        }
        any = true;
        if (kept) {
            // One byte more than the limit is kept so that a cut line keeps its last byte
            // out of the CR test below.
            const std::size_t room = MaxLineLength + 1 - FLine.size();
            FLine.append(start, std::min(take, room));
            kept = FLine.size() <= MaxLineLength;
        }
        FPos += take;
        if (lf) {
            ++FPos;
            line = LineOf(FLine.data(), FLine.size(), true);
            FLastLineEnded = true;
            return true;
        }
    }
}

TBufferLineReader::TBufferLineReader(std::string text) : FText(std::move(text)) {}

bool TBufferLineReader::ReadLine(std::string_view& line)
{
    if (FPos >= FText.size())
        return false;
    const char* start = FText.data() + FPos;
    const std::size_t avail = FText.size() - FPos;
    const char* lf = static_cast<const char*>(
        std::memchr(start, '\n', avail)); // NOLINT(bugprone-not-null-terminated-result): bytes, not a C string
    if (!lf) {
        FPos = FText.size();
        line = LineOf(start, avail, false);
        FLastLineEnded = false;
        return true;
    }
    const std::size_t take = std::size_t(lf - start);
    FPos += take + 1;
    line = LineOf(start, take, true);
    FLastLineEnded = true;
    return true;
}

// ---------------------------------------------------------------------------------------
// Header

std::string_view HeaderValue(std::string_view Line)
{
    const std::size_t pos = Line.find(" = ");
    if (pos == std::string_view::npos)
        return {};
    return TrimLeft(Line.substr(pos + 3));
}

QString HeaderValue(const QString& Line)
{
    const QByteArray bytes = Line.toUtf8();
    const std::string_view value = HeaderValue(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    return TextOf(value);
}

double ExtractNumber(std::string_view Text)
{
    auto isNumberChar = [](char c) { return IsDigit(c) || c == '.' || c == '-' || c == '+' || c == 'E'; };
    std::size_t i = 0;
    while (i < Text.size() && !isNumberChar(Text[i]))
        ++i;
    const std::size_t start = i;
    while (i < Text.size() && isNumberChar(Text[i]))
        ++i;
    if (i == start)
        return 0;
    return StrictDecimal(Text.substr(start, i - start), false).value_or(0.0);
}

double ExtractNumber(const QString& Text)
{
    const QByteArray bytes = Text.toUtf8();
    return ExtractNumber(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

void ReadFileHeader(TLineReader& File, TParam& Param)
{
    auto text = [](std::string_view v) { return TextOf(v); };
    try {
        std::string_view line;
        while (File.ReadLine(line)) {
            if (EqualsUpper(Trim(line), "DATEN"))
                return;
            if (line.empty() || line.front() == '#')
                continue;
            const std::size_t pos = line.find(" = ");
            if (pos == std::string_view::npos)
                continue;
            const std::string_view key = Trim(line.substr(0, pos));
            const std::string_view value = HeaderValue(line);
            if (EqualsUpper(key, "TESTNAME"))
                Param.Testname = text(value);
            else if (EqualsUpper(key, "BATTERIETYP"))
                Param.Batterietyp = text(value);
            else if (EqualsUpper(key, "TESTMODUS"))
                Param.Testmodus = text(value);
            else if (EqualsUpper(key, "ZELLEN"))
                Param.Zellen = LowByteOfDigits(value);
            else if (EqualsUpper(key, "KAPAZITAET"))
                Param.Kapazitaet = ExtractNumber(value);
            else if (EqualsUpper(key, "NOMINALSPANNUNG"))
                Param.Nominalspannung = ExtractNumber(value);
            else if (EqualsUpper(key, "ENTLADESPANNUNG"))
                Param.Entladespannung = ExtractNumber(value);
            else if (EqualsUpper(key, "STROM"))
                Param.Strom = ExtractNumber(value);
            else if (EqualsUpper(key, "LEISTUNG"))
                Param.Leistung = ExtractNumber(value);
            else if (EqualsUpper(key, "WIDERSTAND"))
                Param.Widerstand = ExtractNumber(value);
            else if (EqualsUpper(key, "MAX. STROM"))
                Param.MaxStrom = ExtractNumber(value);
            else if (EqualsUpper(key, "MAX. LEISTUNG"))
                Param.MaxLeistung = ExtractNumber(value);
        }
    } catch (const TUserError&) {
        // A file that fails inside the header keeps what was read so far; the data
        // section is tried next.
    }
}

// ---------------------------------------------------------------------------------------
// Data rows

bool ReadDataRow(TLineReader& File, char Separator, std::string_view EndMarker, TChartData& Row, int& Count)
{
    std::string_view line;
    if (!File.ReadLine(line))
        return false;
    Count = 0;
    if (Trim(line) == EndMarker || !File.LastLineEnded())
        return false;
    std::string* const fields[6] = {&Row.t, &Row.U, &Row.I, &Row.P, &Row.C, &Row.E};
    while (!line.empty()) {
        const std::size_t pos = line.find(Separator);
        if (pos == std::string_view::npos)
            break;
        ++Count;
        if (Count <= 6)
            fields[Count - 1]->assign(line.substr(0, pos));
        line.remove_prefix(pos + 1);
    }
    if (!line.empty()) {
        Row.E.assign(line);
        ++Count;
    }
    return true;
}

int32_t RowFieldToInt(std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    if (i == text.size())
        return 0;
    for (std::size_t k = i; k < text.size(); ++k)
        if (!IsDigit(text[k]))
            return 0;
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const char* last = text.data() + text.size();
    int32_t value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last)
        return 0;
    return value;
}

double RowFieldToFloat(std::string_view text)
{
    return StrictDecimal(text, true).value_or(0.0);
}

// ---------------------------------------------------------------------------------------
// Writer

QString DataRowLine(uint32_t t, long double U, long double I, long double P, long double C, long double E)
{
    const QChar tab(u'\t');
    return QString::number(t) + tab + Fixed3(U) + tab + Fixed3(I) + tab + Fixed3(P) + tab + Fixed3(C) + tab + Fixed3(E);
}
