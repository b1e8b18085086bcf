/*
 * Writes organisation, domain, application name and version into an existing application object;
 * the display name is left as is.
 */
#include "app_identity.h"

#include <QCoreApplication>

void set_application_identity(QCoreApplication& app)
{
  app.setOrganizationName(QStringLiteral("Quorvane"));
  app.setOrganizationDomain(QStringLiteral("quorvane.example"));
  app.setApplicationName(QStringLiteral("Zentorra"));
  app.setApplicationVersion(QStringLiteral("2.1.3"));
}
