#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "desk/fleet_figures.h"
#include "desk/release_store.h"

namespace rz::desk {

// The pages of the release desk, drawn on the server: HTML with an SVG chart, no script. Every
// value from the release tables goes through Html().

// Who is looking, for the frame of every page after the login.
struct Viewer {
  std::string user;
  std::string formToken;
  std::string notice;
  bool mayChange = false;  // an operator: the page offers the changes
};

// One program code's page.
struct ProgramView {
  std::int32_t program = 0;
  std::vector<std::int32_t> programs;  // every program code, for the navigation
  std::vector<VersionRow> versions;    // newest first
  std::map<double, int> registeredToday;
  std::map<double, int> registeredInAll;
  double chartVersion = 0;  // the version the chart shows; 0 for none
  std::vector<DayCount> chartDays;
  DateTime today;
  std::vector<Registration> machines;
  std::vector<StorePin> pins;  // the store module's page only
  DateTime now;                // the database server's clock
  FleetFigures fleet;          // the tills' reports; fleet.period is the page's chosen period
};

// An action waiting for its confirmation: what it does, in words, and the fields of its form.
struct PendingAction {
  std::string question;
  std::map<std::string, std::string> fields;
  std::string back;  // the page to go back to
};

std::string LoginPage(const std::string& message);
std::string IndexPage(const Viewer& viewer, const std::vector<std::int32_t>& programs,
                      const std::vector<VersionRow>& versions, const DateTime& now);
std::string ProgramPage(const Viewer& viewer, const ProgramView& view);
std::string ConfirmationPage(const Viewer& viewer, const PendingAction& action);
// The frame of every page after the login, around a body.
std::string PageFrame(const Viewer& viewer, const std::string& title, const std::string& body);
std::string MessagePage(const Viewer& viewer, const std::string& title, const std::string& message,
                        const std::string& back);

// The page's style sheet (served as a file of its own: the pages allow no inline style).
const std::string& StyleSheet();

}  // namespace rz::desk
