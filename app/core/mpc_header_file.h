// The MPC header file "header.mpc": the header lines of the observation
// reports (observatory code, observer, measurer, contact, telescope, e-mail,
// reference catalogue), written from the settings record. Every line ends
// with carriage return and line feed; nothing follows the last one.
#pragma once

#include <string>

#include "app/core/settings_record.h"

namespace velmora::app {

// The seven lines written when the file is missing; the NET line names
// `catalogName`.
std::string MpcHeaderText(const SettingsRecord& record);

// The lines written after the setup dialog: the NET line follows the
// reference catalogue (PPMXL, ??? or GAIA-DR3); with no catalogue or a
// star-list file there is no NET line and the file has six lines.
std::string MpcHeaderTextForCatalog(const SettingsRecord& record);

// Creates the file from the record when it does not exist; an existing file
// is left untouched. False when it had to be created and could not be (not
// reported: nothing is written then).
bool EnsureMpcHeaderFile(const std::string& path, const SettingsRecord& record);

// Rewrites the file after the setup dialog stored its values in the record.
bool RewriteMpcHeaderFile(const std::string& path, const SettingsRecord& record);

}  // namespace velmora::app
