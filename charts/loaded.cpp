// The program's side: the module is loaded from beside the program (the build folder) or from
// its installed place, never from a path the environment names.
#include "evaluation/chartwindow.h"
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <mutex>
#include <stdexcept>

#ifndef LT604_CHARTS_INSTALLED
#define LT604_CHARTS_INSTALLED "../lib/lt604"
#endif

namespace {

QString ProgramFolder()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

TChartModule* Load()
{
    const QString name = QStringLiteral("liblt604charts.so");
    const QString folder = ProgramFolder();
    QString tried;
    for (const QString& path :
         {folder + QLatin1Char('/') + name, folder + QStringLiteral("/" LT604_CHARTS_INSTALLED "/") + name}) {
        if (!QFileInfo::exists(path))
            continue;
        void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            tried = QString::fromLocal8Bit(::dlerror());
            continue;
        }
        using TEntry = TChartModule* (*)();
        if (auto entry = reinterpret_cast<TEntry>(::dlsym(handle, "Lt604ChartModule")))
            return entry();
        tried = QString::fromLocal8Bit(::dlerror());
    }
    throw std::runtime_error(
        QStringLiteral("Diagramme und Berichte sind nicht verfügbar: das Modul %1 fehlt oder lässt sich nicht "
                       "laden (Paket lt604 neu installieren).%2")
            .arg(name, tried.isEmpty() ? QString() : QStringLiteral(" ") + tried)
            .toStdString());
}

} // namespace

TChartModule& Charts()
{
    static std::once_flag once;
    static TChartModule* module = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        try {
            module = Load();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    if (!module)
        throw std::runtime_error(failure);
    return *module;
}
