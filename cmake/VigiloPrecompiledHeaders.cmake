# Precompiled headers. Most sources include the same standard, Qt and
# GoogleTest headers; each build parses them once per set below instead of
# once per source.
#
# A set is compiled by a target of its own (vigilo_pch_<set>) and reused by
# every target in it. GCC takes the file only where the flags agree, and says
# so (-Winvalid-pch) where they do not: the same global options, -fPIC (each
# links Qt), and every definition the set's own target had, so a target in the
# widgets sets must link Qt Widgets itself. The sets stay small
# on purpose: GCC reads the whole precompiled file for every source, and with
# -g that file is a few hundred megabytes, so a header that only a few sources
# use costs them all more than it saves. QtTest stays out: what its headers
# declare depends on the QT_*_LIB definitions, which differ between targets.
#
# Headers then arrive in every source of a set whether it includes them or
# not, Qt's keyword macros (signals, slots, emit) among them: only Qt code
# belongs in a set. -DVIGILO_PRECOMPILED_HEADERS=OFF builds without them,
# which shows a missing include.
option(VIGILO_PRECOMPILED_HEADERS "Precompile the common standard, Qt and GoogleTest headers" ON)
add_feature_info(PrecompiledHeaders VIGILO_PRECOMPILED_HEADERS
                 "the common standard, Qt and GoogleTest headers parsed once per set")

set(VIGILO_PCH_STD
    <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional>
    <map> <memory> <mutex> <optional> <set> <sstream> <stdexcept> <string> <string_view>
    <thread> <utility> <vector>)
set(VIGILO_PCH_QT_CORE
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QObject> <QPointer> <QString>
    <QStringList> <QThread> <QTimer> <QVariant>)
set(VIGILO_PCH_QT_WIDGETS
    <QAction> <QApplication> <QComboBox> <QDialog> <QHeaderView> <QIcon> <QImage> <QLineEdit>
    <QMainWindow> <QMenu> <QMessageBox> <QPainter> <QPushButton> <QScreen> <QTableView>
    <QTreeWidget> <QWidget>)

# The sets: their headers and what their own target links to find them.
#   core          product code on Qt Core
#   widgets       product code with windows
#   tests         tests and their kit, on Qt Core
#   widget_tests  tests that link the windows
set(VIGILO_PCH_SET_core ${VIGILO_PCH_STD} ${VIGILO_PCH_QT_CORE})
set(VIGILO_PCH_LINK_core Qt6::Core)
set(VIGILO_PCH_SET_widgets ${VIGILO_PCH_SET_core} ${VIGILO_PCH_QT_WIDGETS})
set(VIGILO_PCH_LINK_widgets Qt6::Widgets)
set(VIGILO_PCH_SET_tests ${VIGILO_PCH_SET_core} <gtest/gtest.h>)
set(VIGILO_PCH_LINK_tests Qt6::Core GTest::gtest)
set(VIGILO_PCH_SET_widget_tests ${VIGILO_PCH_SET_widgets} <gtest/gtest.h>)
set(VIGILO_PCH_LINK_widget_tests Qt6::Widgets GTest::gtest)

# vigilo_precompile(SET TARGET...): the targets compile with SET's headers.
# The set's own target is made at its first use, in that directory (where
# GTest::gtest is known for the test sets), and is built only when needed.
function(vigilo_precompile set)
    if(NOT VIGILO_PRECOMPILED_HEADERS)
        return()
    endif()
    if(NOT DEFINED VIGILO_PCH_SET_${set})
        message(FATAL_ERROR "vigilo_precompile: no header set '${set}'")
    endif()
    set(owner vigilo_pch_${set})
    if(NOT TARGET ${owner})
        set(source ${CMAKE_BINARY_DIR}/${owner}.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "// The ${set} headers, precompiled.\n")
        add_library(${owner} OBJECT EXCLUDE_FROM_ALL ${source})
        target_link_libraries(${owner} PRIVATE ${VIGILO_PCH_LINK_${set}})
        set_target_properties(${owner} PROPERTIES AUTOMOC OFF AUTORCC OFF)
        target_precompile_headers(${owner} PRIVATE ${VIGILO_PCH_SET_${set}})
    endif()
    foreach(target ${ARGN})
        target_precompile_headers(${target} REUSE_FROM ${owner})
    endforeach()
endfunction()

# vigilo_sees_widgets(RESULT LIBRARY...): whether linking the libraries brings
# Qt Widgets' headers, directly or through their usage requirements.
function(vigilo_sees_widgets result)
    set(found FALSE)
    set(seen)
    set(pending ${ARGN})
    while(pending AND NOT found)
        list(POP_FRONT pending item)
        if(item STREQUAL "Qt6::Widgets")
            set(found TRUE)
        elseif(TARGET ${item} AND NOT item IN_LIST seen)
            list(APPEND seen ${item})
            get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
            if(links)
                list(APPEND pending ${links})
            endif()
        endif()
    endwhile()
    set(${result} ${found} PARENT_SCOPE)
endfunction()
