#include "evaluation/xlsxlibrary.h"
#include <QLibrary>

const TXlsxLibrary& XlsxLibrary()
{
    static const TXlsxLibrary library = [] {
        TXlsxLibrary x;
        QLibrary file(QStringLiteral("xlsxwriter"), 4); // kept loaded
        if (!file.load())
            return x;
        bool all = true;
        const auto take = [&file, &all](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(file.resolve(name));
            all = all && function;
        };
#define LT604_XLSX_TAKE(name) take(x.name, #name);
        LT604_XLSX_FUNCTIONS(LT604_XLSX_TAKE)
#undef LT604_XLSX_TAKE
        return all ? x : TXlsxLibrary{};
    }();
    return library;
}
