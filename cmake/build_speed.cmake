# What keeps a build short on a two-core machine (CI's size). Each part can be
# switched off alone.

# ccache when it is installed, but not on CI: that builds a clean clone with
# an empty cache, where ccache would only add its hashing of each source and of
# the precompiled header that the source loads (most of a second each).
if("$ENV{CI}")
  set(ccache_default OFF)
else()
  set(ccache_default ON)
endif()
option(QORVAN_CCACHE "Compile through ccache when it is installed" ${ccache_default})
find_program(CCACHE_PROGRAM ccache)
if(QORVAN_CCACHE AND CCACHE_PROGRAM)
  # ccache takes gcc's precompiled headers (below) only when it may ignore
  # their __DATE__/__TIME__ and the macros defined in them.
  find_program(ENV_PROGRAM env)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ENV_PROGRAM} CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
endif()

# The linker. Some fifty sanitized programs each link the whole core library
# with its debug info; lld (scripts/bootstrap installs it) does that several
# times faster than ld.bfd. mold was faster still, but Debian 12's mold 1.10
# now and then spins for ever on a link (seen on CI and here), so it is only
# taken when asked for by name. Without lld the default stays.
set(QORVAN_LINKER auto CACHE STRING
  "Linker given to the compiler as -fuse-ld=: auto (lld, else the default), default, or a name (lld, mold, gold, bfd)")
if(NOT QORVAN_LINKER STREQUAL "default")
  include(CheckLinkerFlag)
  set(linker_candidates ${QORVAN_LINKER})
  if(QORVAN_LINKER STREQUAL "auto")
    set(linker_candidates lld)
  endif()
  set(linker_found "")
  foreach(linker IN LISTS linker_candidates)
    check_linker_flag(CXX -fuse-ld=${linker} QORVAN_LINKER_${linker}_WORKS)
    if(QORVAN_LINKER_${linker}_WORKS)
      add_link_options(-fuse-ld=${linker})
      set(linker_found ${linker})
      break()
    endif()
  endforeach()
  if(NOT linker_found AND NOT QORVAN_LINKER STREQUAL "auto")
    message(WARNING "QORVAN_LINKER=${QORVAN_LINKER} does not link here; the compiler's default linker is used")
  endif()
endif()

# Precompiled headers: Qt's, QCoro's and Boost.JSON's headers take most of the
# compile time of a source that is itself short.
option(QORVAN_PRECOMPILED_HEADERS "Precompile the Qt, QCoro and Boost.JSON headers" ON)
# What most of the application's sources include, directly or through the
# project's own headers.
set(QORVAN_PCH_HEADERS
  <algorithm> <functional> <memory> <optional>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QHash> <QList>
  <QObject> <QPointer> <QStandardPaths> <QString> <QStringList> <QTimer> <QUrl>
  <QVariant>
  <QGuiApplication> <QImage>
  <QNetworkAccessManager> <QNetworkReply> <QSqlDatabase> <QSqlQuery>
  <QAbstractListModel> <QQmlEngine> <QtQml/qqmlregistration.h> <QQuickItem> <QQuickWindow>
  <QCoroTask> <QCoroTimer>
  <boost/json.hpp>)
# The tests' own, on top: QtTest and what the fixtures bring.
set(QORVAN_TEST_PCH_HEADERS ${QORVAN_PCH_HEADERS}
  <QtTest> <QSignalSpy> <QTemporaryDir> <QProcess>
  <QQmlApplicationEngine> <QQmlComponent> <QQmlExtensionPlugin> <QQuickStyle>)
# The stand-in backend's: Qt's HTTP server over Qt Sql.
set(QORVAN_DEMO_BACKEND_PCH_HEADERS
  <functional> <memory> <optional>
  <QByteArray> <QDateTime> <QDir> <QFile> <QHash> <QJsonArray> <QJsonDocument>
  <QJsonObject> <QList> <QObject> <QString> <QUrl> <QVariant>
  <QHttpServer> <QHttpServerRequest> <QHttpServerResponse> <QSqlDatabase> <QSqlQuery>)

# qorvan_precompile(<target> <headers variable>): gives the target its own
# precompiled header of those headers.
# qorvan_precompile(<target> REUSE_FROM <other>): the target uses the other's
# (same compile options, so gcc accepts it), built once.
function(qorvan_precompile target mode)
  if(NOT QORVAN_PRECOMPILED_HEADERS)
    return()
  endif()
  if(mode STREQUAL "REUSE_FROM")
    target_precompile_headers(${target} REUSE_FROM ${ARGV2})
    # These programs include their moc output in their own source, so the
    # file that automoc gathers the rest in is empty: loading the header
    # would be nearly all of its compile.
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  else()
    target_precompile_headers(${target} PRIVATE ${${mode}})
  endif()
endfunction()

# Unity builds: the sources of the core library (with the C++ that qmlcachegen
# writes for its QML), of the stand-in backend and of the fuzz replay compiled
# a batch at a time, so that the inline code of the headers, which the
# sanitizers instrument, is compiled once a batch rather than once a file.
option(QORVAN_UNITY_BUILD "Compile the larger libraries in batches (unity build)" ON)
set(QORVAN_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")

# qorvan_unity(<target>): a unity build of the target's sources.
function(qorvan_unity target)
  if(QORVAN_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QORVAN_UNITY_BATCH_SIZE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # Included from the batch file, a source looks like a header to gcc,
      # which then warns about its coroutine frames holding types of its
      # anonymous namespace; compiled alone the same source does not warn.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()
