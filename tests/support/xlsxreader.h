#pragma once
// A small reader of .xlsx workbooks for tests, independent of the writer: the zip is opened
// with unzip(1), the sheet's XML read cell by cell as it stands in the file.
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

struct TXlsxCell {
    QString Type;  // the t attribute: empty or "n" for a number, "inlineStr", "s", "str", ...
    QString Value; // text of <v> (a number's digits), or the inline string's text
    int Style = 0; // the s attribute
    bool IsNumber() const { return Type.isEmpty() || Type == QLatin1String("n"); }
};

// Rows by index from 0 (row "1" of the sheet is 0), cells by column index from 0 ("A").
using TXlsxRows = QMap<int, QMap<int, TXlsxCell>>;

// One member of the zip, or an empty array (with `error` set) when unzip cannot give it.
inline QByteArray XlsxMember(const QString& xlsx, const QString& member, QString* error = nullptr)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, member});
    if (!unzip.waitForFinished(30000) || unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("unzip -p %1 %2 failed: %3").arg(xlsx, member, unzip.errorString()) +
                     QString::fromLocal8Bit(unzip.readAllStandardError());
        return {};
    }
    return unzip.readAllStandardOutput();
}

// The sheet names in their order, from xl/workbook.xml.
inline QStringList XlsxSheetNames(const QString& xlsx)
{
    QXmlStreamReader xml(XlsxMember(xlsx, QStringLiteral("xl/workbook.xml")));
    QStringList names;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("sheet"))
            names << xml.attributes().value(QLatin1String("name")).toString();
    return names;
}

// Column index of a cell reference ("B12" -> 1) and its row index (11).
inline void XlsxCellIndex(QStringView ref, int& row, int& column)
{
    column = 0;
    qsizetype i = 0;
    for (; i < ref.size() && ref[i].isLetter(); ++i)
        column = column * 26 + (ref[i].unicode() - 'A' + 1);
    column -= 1;
    row = ref.mid(i).toInt() - 1;
}

// Sheet number `sheet` (1 for the first), every cell that the XML names.
inline TXlsxRows XlsxSheet(const QString& xlsx, int sheet, QString* error = nullptr)
{
    const QByteArray bytes = XlsxMember(xlsx, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet), error);
    TXlsxRows rows;
    QXmlStreamReader xml(bytes);
    int row = -1, column = -1;
    TXlsxCell cell;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("c")) {
                XlsxCellIndex(xml.attributes().value(QLatin1String("r")), row, column);
                cell = TXlsxCell();
                cell.Type = xml.attributes().value(QLatin1String("t")).toString();
                cell.Style = xml.attributes().value(QLatin1String("s")).toInt();
            } else if (xml.name() == QLatin1String("v") || xml.name() == QLatin1String("t")) {
                cell.Value += xml.readElementText();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("c")) {
            rows[row][column] = cell;
        }
    }
    if (xml.hasError() && error)
        *error = xml.errorString();
    return rows;
}
