#pragma once
// libxlsxwriter, loaded when the first workbook is written. Linked into the program it
// would bring libcrypto along (its twenty thousand relocations) and cost every start about
// two milliseconds for what only the workbook export needs. The functions have the library's
// own names and types; all are there or none.
#include <xlsxwriter.h>

// The functions the export calls, each once here.
#define LT604_XLSX_FUNCTIONS(X)                                                                                        \
    X(workbook_new_opt)                                                                                                \
    X(workbook_add_worksheet)                                                                                          \
    X(workbook_add_format)                                                                                             \
    X(workbook_close)                                                                                                  \
    X(lxw_workbook_free)                                                                                               \
    X(format_set_bold)                                                                                                 \
    X(format_set_num_format)                                                                                           \
    X(worksheet_set_column)                                                                                            \
    X(worksheet_write_string)                                                                                          \
    X(worksheet_write_number)                                                                                          \
    X(worksheet_freeze_panes)                                                                                          \
    X(lxw_worksheet_write_single_row)                                                                                  \
    X(lxw_strerror)

struct TXlsxLibrary {
#define LT604_XLSX_MEMBER(name) decltype(&::name) name = nullptr;
    LT604_XLSX_FUNCTIONS(LT604_XLSX_MEMBER)
#undef LT604_XLSX_MEMBER

    bool Loaded() const
    {
        return lxw_strerror != nullptr;
    }
};

// The library, loaded at the first call and kept; not Loaded() where it cannot be.
const TXlsxLibrary& XlsxLibrary();

// The library's file, for messages.
constexpr const char* XlsxLibraryFile = "libxlsxwriter.so.4";
