cmake_minimum_required(VERSION 3.22)
# The failure-words check must refuse each way of telling a failure from
# its message (a search for a word, a helper given a word alone or a phrase)
# and pass code that carries the kind, or only mentions such words in a
# shown text or a comment.
set(tree "${WORK_DIR}/planted-failure-words")
file(REMOVE_RECURSE "${tree}")

function(run_check out_rc out_err)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${tree} -P "${CHECK}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_rc} "${rc}" PARENT_SCOPE)
  string(REGEX REPLACE "[ \t]*\n[ \t]*" " " err "${err}") # CMake wraps its messages
  set(${out_err} "${err}" PARENT_SCOPE)
endfunction()

# Clean: the kind carried; the words only in what a person reads, in a
# comment, or inside longer words (a clock, a connected gauge).
file(WRITE "${tree}/src/agent/clean.cpp" [=[
// A refused connection or an SSL failure comes with its kind.
bool down(const Failure& f) { return f.kind == FailureKind::ServiceDown; }
QString shown() { return QStringLiteral("Conexão segura recusada (versão de TLS)"); }
QString advice() { return QStringLiteral("confira a senha gravada com TARNVIK_DB_PASSWORD"); }
bool gauge(const Report& r) { return value(r, "tarnvik_database_connected") > 0; }
int offset(const Report& r) { return value(r, "tarnvik_clock_offset_seconds"); }
bool status(const QByteArray& line) { return line.startsWith("HTTP/"); }
]=])
run_check(rc err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "clean tree refused:\n${err}")
endif()

# One planted violation per line, each in a form met in this code before.
file(WRITE "${tree}/src/host/planted.cpp" [=[
bool a(const QString& m) { return m.contains(QLatin1String("refused"), Qt::CaseInsensitive); }
bool b(const QString& m) { return m.startsWith(QLatin1String("HTTP ")); }
bool c(const QString& m) { return says("resolve"); }
bool d(const QString& raw) { return mentions(raw, "SSL"); }
bool e(const QString& raw) { return mentions(raw, "user name and password"); }
bool f(const QString& m) { return m.contains("Timeout was reached"); }
bool g(const std::string& m) { return m.find("Connection timed out") != std::string::npos; }
bool h(const QString& m) { return m.indexOf(u"HTTP 404") >= 0; }
bool i(const QString& m) { return QRegularExpression("lock conflict").match(m).hasMatch(); }
]=])
run_check(rc err)
if(rc EQUAL 0)
  message(FATAL_ERROR "planted violations passed the check")
endif()
foreach(line RANGE 1 9)
  if(NOT err MATCHES "src/host/planted.cpp:${line}: a failure told from its words")
    message(FATAL_ERROR "line ${line} not reported:\n${err}")
  endif()
endforeach()
if(err MATCHES "clean.cpp")
  message(FATAL_ERROR "a clean line reported with the planted ones:\n${err}")
endif()
message(STATUS "planted violations reported")
