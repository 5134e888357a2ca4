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
        take(x.workbook_new_opt, "workbook_new_opt");
        take(x.workbook_add_worksheet, "workbook_add_worksheet");
        take(x.workbook_add_format, "workbook_add_format");
        take(x.workbook_close, "workbook_close");
        take(x.lxw_workbook_free, "lxw_workbook_free");
        take(x.format_set_bold, "format_set_bold");
        take(x.format_set_num_format, "format_set_num_format");
        take(x.worksheet_set_column, "worksheet_set_column");
        take(x.worksheet_write_string, "worksheet_write_string");
        take(x.worksheet_write_number, "worksheet_write_number");
        take(x.worksheet_freeze_panes, "worksheet_freeze_panes");
        take(x.lxw_worksheet_write_single_row, "lxw_worksheet_write_single_row");
        take(x.lxw_strerror, "lxw_strerror");
        return all ? x : TXlsxLibrary{};
    }();
    return library;
}
