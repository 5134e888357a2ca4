#pragma once
// Measurement file (".dat"): header of key lines, "DATEN", tab-separated rows, "ENDE".
// Reader and the number forms of the writer. No widgets here.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

// Test parameters read from a measurement file. The evaluation window holds one of these.
struct TParam {
    QString Testname;
    QString Batterietyp;
    double Kapazitaet = 0; // Ah
    uint8_t Zellen = 0;
    double Nominalspannung = 0; // V
    double Entladespannung = 0; // V
    QString Testmodus;
    double Strom = 0;       // A
    double Leistung = 0;    // W
    double Widerstand = 0;  // ohm
    double MaxStrom = 0;    // A
    double MaxLeistung = 0; // W
};

// One data row as six texts, byte for byte from the file (no trimming, no conversion).
struct TChartData {
    std::string t, U, I, P, C, E;
};

// Source of text lines. A line is handed out without its end (LF or CR LF); the view
// stays valid until the next call.
class TLineReader {
public:
    virtual ~TLineReader() = default;
    // False when no line is left. Throws TUserError when the input cannot be read.
    virtual bool ReadLine(std::string_view& line) = 0;
    // Bytes not yet handed out, as far as known in advance; -1 when unknown.
    virtual qint64 BytesLeft() const { return -1; }
    // Whether the line last handed out had its line end. Only the last line of a text can
    // lack it: a file cut off in the middle of a line (a write torn by a crash).
    bool LastLineEnded() const { return FLastLineEnded; }

protected:
    bool FLastLineEnded = true;
};

// Longest line kept whole; the rest of a longer line is skipped, so a file without line
// ends cannot make the reader hold more than this much of it.
inline constexpr std::size_t MaxLineLength = std::size_t(1) << 20;

// Lines of an open device, read in blocks.
class TDeviceLineReader : public TLineReader {
public:
    explicit TDeviceLineReader(QIODevice& device, QString name = {});
    bool ReadLine(std::string_view& line) override;
    qint64 BytesLeft() const override;

private:
    bool Fill();
    QIODevice& FDevice;
    QString FName;
    // Not cleared beforehand: only what a read fills is ever touched (a short file leaves
    // most of the block unused, and clearing it would cost a page fault per 4 KB).
    std::unique_ptr<char[]> FBuffer;
    std::size_t FPos = 0;
    std::size_t FEnd = 0;
    bool FEof = false;
    std::string FLine;
};

// Lines of a text held in memory (tests, already loaded texts).
class TBufferLineReader : public TLineReader {
public:
    explicit TBufferLineReader(std::string text);
    bool ReadLine(std::string_view& line) override;
    qint64 BytesLeft() const override { return qint64(FText.size() - FPos); }

private:
    std::string FText;
    std::size_t FPos = 0;
};

// Reads from the start up to and including the line "DATEN" (any case, blanks around it)
// and stores the recognised keys in `Param`. A read failure ends the header silently.
void ReadFileHeader(TLineReader& File, TParam& Param);

// Text after the first " = " of a header line, leading blanks removed.
QString HeaderValue(const QString& Line);
std::string_view HeaderValue(std::string_view Line);

// The number at the start of a header value ("2.000Ah" -> 2.0, "V12" -> 12, "1.2.3" -> 0).
double ExtractNumber(const QString& Text);
double ExtractNumber(std::string_view Text);

// Reads one data line into `Row`; `Count` gets the number of fields found. False at the
// end marker (compared after cutting blanks, case-sensitive) and at the end of the file.
// A last line without its line end is a torn write: it counts as the end of the file.
// Fields that the line does not assign keep their previous text.
bool ReadDataRow(TLineReader& File, char Separator, std::string_view EndMarker, TChartData& Row, int& Count);

// Conversions of a row's fields: the whole text must be the number, otherwise 0.
// Time: optional sign and decimal digits, 32-bit signed.
int32_t RowFieldToInt(std::string_view text);
// Others: optional sign, digits with at most one ".", optional exponent.
double RowFieldToFloat(std::string_view text);

// Writer side: one data line (no line end) with the time as an integer and the other five
// values in the fixed3 form, separated by tabs.
QString DataRowLine(uint32_t t, long double U, long double I, long double P, long double C, long double E);
