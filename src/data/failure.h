#pragma once
// Why something failed, as one value made where it failed (the HTTP channel
// from libcurl's code and the status, the database from Firebird's error
// code, a setting where it is refused) and carried as it is to every place
// that shows it: the network box, the technician's explanation, the metrics'
// label, `--status`. Nobody reads the kind back from the words.
//
// A new kind is one enumerator below and one row of the table in
// failure.cpp: its metrics label, its words for `--status`, what the network
// box says of it and the advice the technician reads.
#include <QString>
#include <exception>
#include <stdexcept>

namespace tarnvik {

enum class FailureKind {
    None,
    NoInternet,         // no way out of this PC: the name does not resolve, no route to it
    Silent,             // nothing answered in time: the connection or the answer timed out
    ServiceDown,        // the service's host refused the connection, or took it and dropped it
    Tls,                // the secure connection or the certificate was refused
    HttpStatus,         // the service answered with an error status (the code)
    NoSuchRoute,        // the service answered 404: the address leads to no route of it
    BadAnswer,          // an answer came that acknowledges nothing usable
    BadAddress,         // the service's address in configPDV.txt cannot be used
    Settings,           // another setting refused before anything was sent
    Cancelled,          // the program is being stopped
    ClientFailure,      // this side could not make the call at all (no memory, no client)
    Database,           // the store database failed (the code: Firebird's), for no reason below
    DatabaseLogin,      // the database refused the password
    DatabaseFile,       // the database file is missing or is no database
    DatabaseLink,       // the database server does not answer, or the link to it dropped
    DatabaseLockFolder, // the embedded engine's lock folder cannot be used (says which, why)
};

// The one value of a failure: its kind, the status or code behind it (an
// HTTP status, libcurl's or Firebird's error code; 0 when none), and the
// text for a person, the library's own words included.
struct Failure {
    FailureKind kind = FailureKind::None;
    long code = 0;
    QString text;

    bool failed() const { return kind != FailureKind::None; }
};

// What the network box says about the way to the franchise service.
enum class Reach { Ok, NoInternet, ServiceDown };

// The metrics' label value: "none", "no_internet", "service_down", "tls",
// "http_status", "bad_answer", "settings", "database". Several kinds may
// share one; reading a label back gives the first kind of its row.
QString failureKindLabel(FailureKind kind);
FailureKind failureKindFromLabel(const QString& label);

// The kind of an answer whose status is not the one asked for.
FailureKind statusFailureKind(long status);

// The label's words in Portuguese, for `--status`.
QString failureKindText(FailureKind kind);

// What a failed probe says of the way out: a kind of its own, or, for a
// failure where nothing at all answered, no internet when this PC has no
// default route either.
Reach reachOf(FailureKind kind, bool hasDefaultRoute);

// What the technician is told to look at, in one sentence, with the
// places to fill in: "{address}" the service's address, "{file}" the
// database file, "{where}" where it is looked for, "{server}" its server.
// Empty when the failure's own text says it all.
QString failureAdvice(FailureKind kind);

// An error that carries its failure value; the channel's, the database's
// and the settings' errors are of this class.
class FailureError : public std::runtime_error {
  public:
    FailureError(const std::string& message, FailureKind kind, long code = 0)
        : std::runtime_error(message), m_kind(kind), m_code(code) {}
    FailureKind kind() const { return m_kind; }
    long code() const { return m_code; }
    Failure failure() const;

  private:
    FailureKind m_kind;
    long m_code;
};

// The failure an exception carries; one that carries none is of `otherwise`.
Failure failureOf(const std::exception& e, FailureKind otherwise);
Failure failureOf(const std::exception_ptr& error, FailureKind otherwise);

} // namespace tarnvik
