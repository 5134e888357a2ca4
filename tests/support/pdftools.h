#pragma once
// What PDF readers make of a file: poppler's command-line tools (pdfinfo, pdffonts, pdftotext,
// pdfimages, pdftoppm; scripts/deps --dev installs them), run as processes.
#include <QDir>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "tests/support/toolrun.h"

using TPdfTool = TToolRun;

inline TPdfTool RunPdfTool(const QString& tool, const QStringList& args)
{
    QProcess process;
    process.start(tool, args);
    return FinishToolRun(process);
}

// pdfinfo's "Key: value" lines.
inline QMap<QString, QString> PdfInfo(const QString& pdf)
{
    QMap<QString, QString> info;
    const TPdfTool run = RunPdfTool(QStringLiteral("pdfinfo"), {pdf});
    for (const QString& line : run.Out.split(u'\n')) {
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0)
            info.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return info;
}

// The fonts pdffonts lists: name and whether it is embedded.
inline QList<QPair<QString, bool>> PdfFonts(const QString& pdf)
{
    QList<QPair<QString, bool>> fonts;
    const TPdfTool run = RunPdfTool(QStringLiteral("pdffonts"), {pdf});
    const QStringList lines = run.Out.split(u'\n', Qt::SkipEmptyParts);
    // Two lines of header; then name, type (several words), encoding, emb, sub, uni, object, id.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(u' ', Qt::SkipEmptyParts);
        if (f.size() >= 7)
            fonts << qMakePair(f.first(), f[f.size() - 5] == QLatin1String("yes"));
    }
    return fonts;
}

// The text of one page (1 and up), or of all pages for 0.
inline QString PdfText(const QString& pdf, int page = 0)
{
    QStringList args;
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    return RunPdfTool(QStringLiteral("pdftotext"), args << pdf << QStringLiteral("-")).Out;
}

// How many pictures (bitmaps) the document holds.
inline int PdfImageCount(const QString& pdf)
{
    const TPdfTool run = RunPdfTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    return int(run.Out.split(u'\n', Qt::SkipEmptyParts).size()) - 2;
}

// Every page rendered by poppler at `dpi`.
inline QList<QImage> PdfPages(const QString& pdf, int dpi = 40)
{
    QTemporaryDir dir;
    RunPdfTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi), pdf,
                                            dir.filePath(QStringLiteral("p"))});
    QList<QImage> pages;
    QStringList names = QDir(dir.path()).entryList({QStringLiteral("p-*.png")}, QDir::Files, QDir::Name);
    for (const QString& name : names)
        pages << QImage(dir.filePath(name));
    return pages;
}

// Pixels of a page in the chart's blue (its voltage curve and title; the report's own heading
// is a darker blue).
inline int BluePixels(const QImage& page)
{
    int n = 0;
    const QImage img = page.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            n += qBlue(c) > 200 && qRed(c) < 120 && qGreen(c) < 120;
        }
    return n;
}

// The words of a document with their boxes in points (pdftotext -bbox), page by page from 1.
struct TPdfWord {
    int Page = 0;
    QRectF Box;
    QString Text;
};
inline QList<TPdfWord> PdfWords(const QString& pdf)
{
    const TPdfTool run = RunPdfTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" "
                                                        "xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    QList<TPdfWord> words;
    int page = 0;
    for (const QString& line : run.Out.split(u'\n')) {
        if (line.contains(QLatin1String("<page ")))
            ++page;
        const auto m = word.match(line);
        if (m.hasMatch())
            words << TPdfWord{page,
                              QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                     QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                              m.captured(5)};
    }
    return words;
}
