cmake_minimum_required(VERSION 3.22)
# Fails when a source file of src/ tells a failure from its words: a search
# of a text (contains, startsWith, endsWith, indexOf, a regular expression)
# for a word a failure's message carries ("refused", "SSL", "timed out",
# "HTTP 404", "user name and password", ...), or a helper called with such a
# word alone. A failure's kind is made where it happens and carried as a
# value (src/data/failure.h); nothing reads it back from a message. Run as:
#   cmake -DROOT=<repository> -P check_failure_words.cmake

if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

# The words, lower case (lines are compared lower-cased).
set(words "resolve|refused|ssl|tls|certificate|url|timed out|timeout|time-out|http [0-9]|http |network|connection|connect|shutdown|user name|password|i/o error|no such file|not a valid|sem resposta|lock|deadlock|violation|unique|couldn|reset|unreachable|no route|denied")
# One of the words as a word of its own within a literal's text.
set(worded "([^\"]*[^a-z_\"])?(${words})([^a-z_\"][^\"]*)?\"")
set(literal "(qlatin1string\\(|qstringliteral\\(|qbytearrayliteral\\(|qbytearrayview\\(|qstringview\\(|u)?\"")
# A search of a text for a literal that holds one of the words.
set(search "(contains|startswith|endswith|indexof|lastindexof|qregularexpression|match|find|count|compare)\\( *${literal}${worded}")
# A literal that is one of the words and nothing else, handed to a call:
# the helper that searches for it (says("refused"), mentions(raw, "SSL")).
set(bare "[a-z0-9_]\\(([^()\"]*, *)?${literal}(${words})\"")
# A helper given a text and a phrase holding one of the words:
# mentions(raw, "user name and password").
set(phrase "[a-z0-9_]\\( *[a-z_][a-z0-9_.]*(\\(\\))? *, *${literal}${worded}\\)")

file(GLOB_RECURSE sources "${ROOT}/src/*.cpp" "${ROOT}/src/*.h")
set(violations 0)
foreach(source ${sources})
  # Every line, empty ones too, so that the numbers are the file's.
  file(READ "${source}" text)
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "//.*$" "" code "${line}")
    string(TOLOWER "${code}" code)
    if(code MATCHES "${search}" OR code MATCHES "${bare}" OR code MATCHES "${phrase}")
      file(RELATIVE_PATH shown "${ROOT}" "${source}")
      message(SEND_ERROR "${shown}:${number}: a failure told from its words: ${line}")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} place(s) classify a failure by its message; carry its kind (data/failure.h)")
endif()
