#pragma once
// libxlsxwriter, loaded when the first workbook is written. Linked into the program it
// would bring libcrypto along (its twenty thousand relocations) and cost every start about
// two milliseconds for what only the workbook export needs. The functions have the library's
// own names and types; all are there or none.
#include <xlsxwriter.h>

struct TXlsxLibrary {
    decltype(&::workbook_new_opt) workbook_new_opt = nullptr;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet = nullptr;
    decltype(&::workbook_add_format) workbook_add_format = nullptr;
    decltype(&::workbook_close) workbook_close = nullptr;
    decltype(&::lxw_workbook_free) lxw_workbook_free = nullptr;
    decltype(&::format_set_bold) format_set_bold = nullptr;
    decltype(&::format_set_num_format) format_set_num_format = nullptr;
    decltype(&::worksheet_set_column) worksheet_set_column = nullptr;
    decltype(&::worksheet_write_string) worksheet_write_string = nullptr;
    decltype(&::worksheet_write_number) worksheet_write_number = nullptr;
    decltype(&::worksheet_freeze_panes) worksheet_freeze_panes = nullptr;
    decltype(&::lxw_worksheet_write_single_row) lxw_worksheet_write_single_row = nullptr;
    decltype(&::lxw_strerror) lxw_strerror = nullptr;

    bool Loaded() const { return lxw_strerror != nullptr; }
};

// The library, loaded at the first call and kept; not Loaded() where it cannot be.
const TXlsxLibrary& XlsxLibrary();

// The library's file, for messages.
constexpr const char* XlsxLibraryFile = "libxlsxwriter.so.4";
