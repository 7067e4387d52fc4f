/*
 * Hands the lost-connection event to the cloud services manager when one exists, and writes its
 * log line in either case.
 */
#include "services/NetworkDisconnectionEventSender.h"

#include "engine/Log.h"
#include "services/CloudServicesManager.h"

namespace Brevant {

void NetworkDisconnectionEventSender::OnConnectionLost() {
    if (CloudServicesManager::Instance)
        CloudServicesManager::Instance->LogEvent("no_internet_connection");
    engine::Log().info("[NetworkDisconnectionEventSender] Event sent: 'no_internet_connection'");
}

} // namespace Brevant
