// The module's side: its functions behind the interface the program calls.
#include "evaluation/chartexport.h"
#include "evaluation/chartview.h"
#include "evaluation/chartwindow.h"
#include "evaluation/formeinlesen.h"
#include "report/packreport.h"
#include "report/testreport.h"
#include <memory>

namespace {

class TModule : public TChartModule {
public:
    TChartWindow* NewChartWindow(QSettings& iniFile, TDialogs& dialogs) override
    {
        return new TFormEinlesen(iniFile, dialogs);
    }
    void ExportChartPng(const QString& datPath, std::future<TChartFile> file, const QString& pngPath) override
    {
        // Kept after a successful export: the process ends right after it, and taking the
        // chart apart first would only cost time.
        auto model = std::make_unique<TChartModel>();
        auto view = std::make_unique<TChartView>(*model);
        // On screen the chart has its size (a resize event, which a plot never shown does not
        // get) and has been laid out for it before a file loads; the load's queued replot then
        // sets the ticks for that size before anyone can export. Here the size and both layout
        // passes are done by hand; the drawing itself is the window's export.
        view->SetSize(ChartDesignSize);
        view->LayOut();
        model->SetLoaded(file.get()); // throws what the reading threw
        view->ShowLoaded();
        view->LayOut();
        ::SaveChartPng(*view, ChartDesignSize, pngPath, datPath);
        model.release(); // NOLINT(bugprone-unused-return-value): never used again, see above
        view.release();  // NOLINT(bugprone-unused-return-value)
    }
    TTestReport ReadTestReport(const QString& datFile, const TGradeThresholds& thresholds) override
    {
        return ::ReadTestReport(datFile, thresholds);
    }
    void WriteTestReport(const QList<TTestReport>& reports, const QString& pdfFile) override
    {
        ::WriteTestReport(reports, pdfFile);
    }
    void WriteTestReports(const QStringList& datFiles, const QString& pdfFile,
                          const TGradeThresholds& thresholds) override
    {
        ::WriteTestReport(datFiles, pdfFile, thresholds);
    }
    void WritePackReport(const std::vector<TMatchCell>& cells, const TMatchResult& result,
                         const TGradeThresholds& thresholds, const QString& pdfFile) override
    {
        ::WritePackReport(cells, result, thresholds, pdfFile);
    }
};

} // namespace

extern "C" Q_DECL_EXPORT TChartModule* Lt604ChartModule()
{
    static TModule module;
    return &module;
}
