#pragma once
// The stored-data download without the window: decoding the answer to "$d*", the progress
// positions of the wait, the measurement text and the proposed file name. No widgets here.
#include "device/parameterblock.h"
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

// Room of the record store; a download never keeps more records than this.
inline constexpr uint32_t MaxStoredRecords = 16384;
// Bytes of one stored record on the wire.
inline constexpr int StoredRecordSize = 4;
// The wait before the record read: one step per full hundred records.
inline constexpr uint32_t DownloadRecordsPerStep = 100;
inline constexpr int DownloadStepWait = 100; // ms

// One stored sample, as the tester keeps it.
struct TStoredRecord {
    uint16_t U = 0; // mV
    uint16_t I = 0; // mA
};

// The record store of a download: record 1 is element 0. Always MaxStoredRecords long,
// zero-filled before every download so that records that do not arrive read as 0/0.
using TRecordStore = std::vector<TStoredRecord>;
TRecordStore ZeroedRecordStore();

// Count (2 bytes) and interval (1 byte), little-endian; bytes that did not arrive are 0.
uint16_t DecodeRecordCount(const QByteArray& bytes);
uint8_t DecodeStorageInterval(const QByteArray& bytes);

// How many of the announced records the store can take (at most MaxStoredRecords).
uint32_t RecordsToRead(uint32_t announced);

// Copies the record bytes into the store from record 1 on, low byte first. Bytes beyond
// the store are ignored; a record of which only the voltage word arrived keeps current 0.
void FillRecordStore(TRecordStore& store, const QByteArray& bytes);

// Bar positions of the progress wait, one per 100 ms step: for n records, N = n div 100
// steps, the k-th step (k = 1..N) at k / N x 100, rounded to the nearest (halves up).
QList<int> DownloadProgressPositions(uint32_t records);

// What the header of the measurement text is made of, as the main window holds it.
struct TDownloadHeader {
    TParameterBlock Block;     // the last block read from or written to the tester
    uint32_t Nennspannung = 0; // mV
    QString TestName;          // the text of the test name field
};

// The lines of the measurement text: header, "DATEN", start line, one line per kept record,
// "ENDE". `announced` is the tester's record count; records beyond the store are not read.
// `arrived` is the number of records that really came in whole (bytes received / 4);
// std::nullopt means all that were asked for. When records are missing the header says so in
// a comment line (TruncationComment). Power, charge and energy are summed in extended
// precision and rounded only when written. The session's download (session/session.cpp)
// reads the records with one long read, fills the store with FillRecordStore and passes the
// number of whole records that arrived (with n = 0 nothing is read and 0 records arrived,
// which is all that were asked for).
QStringList BuildDownloadText(const TDownloadHeader& header, uint32_t announced, uint8_t interval,
                              const TRecordStore& store, std::optional<uint32_t> arrived = std::nullopt);

// The header of a measurement file up to and including "DATEN": the test's parameters, then
// `comments` (whole comment lines, "# " and all), the column titles and "DATEN". The download
// and the live recording both write their headers with it.
QStringList MeasurementHeaderLines(const TDownloadHeader& header, const QStringList& comments = {});

// The header comment when the file holds fewer records than the tester announced: how many
// were announced, how many arrived and how many are missing (empty when none is missing).
// `arrived` as for BuildDownloadText.
QString TruncationComment(uint32_t announced, std::optional<uint32_t> arrived = std::nullopt);

// The proposed name with the ".dat" suffix: a name that contains a "." would otherwise be
// taken as one with an extension and be saved without ".dat".
QString ProposedDatFileName(const QDate& date, const QString& testName);

// `fileName` ending in ".dat" (any letter case); otherwise with ".dat" appended.
QString WithDatSuffix(const QString& fileName);

// The test name as part of a file name: characters that cannot stand in a file name or
// could lead out of the folder ("/", "\", ":", "*", "?", "\"", "<", ">", "|", control
// characters, a leading ".") become "_".
QString SanitizedFileNamePart(const QString& name);

// "yyyymmdd_" + the sanitised test name, no extension: 20240315_Akku1.
QString ProposedFileName(const QDate& date, const QString& testName);

// The measurement text as it goes into the file: every line followed by CR LF, UTF-8.
QByteArray MeasurementFileBytes(const QStringList& lines);
