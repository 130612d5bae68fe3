/*
 * Holds the one applet record, built empty on the first call.
 */
#include "core/applet_tables.h"

namespace ov {

AppletTables& LoadedApplet() {
  static AppletTables tables;
  return tables;
}

}  // namespace ov
