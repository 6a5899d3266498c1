#pragma once
// What the export dialog hands back to the console. The main window keeps
// one for the whole run, so the format chosen last is still chosen at the
// next export of the same run.
#include <QString>
#include <optional>

namespace tarnvik::maintenance {

struct ExportRequest {
    QString vExportar;   // "csv", "mysql", "sqlserver", "firebird" or "excel"; empty until chosen
    QString vdestino;    // destination path as typed or picked
    bool vstart = false; // the dialog was left with "Exportar"
};

} // namespace tarnvik::maintenance

namespace tarnvik::maintenance {

// What "..." puts in the destination field for a file picked in the save
// dialog: with the Firebird format the name with ".sql" appended (always,
// even when it already ends so); with any other format, nothing changes.
inline std::optional<QString> pickedDestination(const ExportRequest& request,
                                                const QString& picked) {
    if (request.vExportar == QLatin1String("firebird"))
        return picked + QStringLiteral(".sql");
    return std::nullopt;
}

} // namespace tarnvik::maintenance
