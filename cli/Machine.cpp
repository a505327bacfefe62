/*
 * Describes the computer from what Qt, the standard library and the kernel's processor list
 * report, and writes it as one JSON object; the values are read afresh on each call.
 */
#include "cli/Machine.h"

#include <QString>
#include <QSysInfo>

#include <fstream>
#include <thread>

namespace quorelly {

namespace {

// The processor's name as the kernel reports it, or its architecture.
std::string ProcessorName()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    // The first matching line wins, so "model name : X" gives "X". Where the file is missing or
    // has no such line, the architecture is returned.
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("model name", 0) == 0)
            if (const size_t start = line.find_first_not_of(' ', line.find(':') + 1); start != std::string::npos)
                return line.substr(start);
    return QSysInfo::currentCpuArchitecture().toStdString();
}

} // namespace

Machine ThisMachine()
{
    return {ProcessorName(), std::thread::hardware_concurrency(), QSysInfo::prettyProductName().toStdString(),
            (QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion()).toStdString()};
}

void WriteMachine(JsonWriter& json)
{
    const Machine machine = ThisMachine();
    json.BeginObject();
    json.Key("cpu").String(machine.cpu);
    json.Key("threads").Integer(machine.threads);
    json.Key("system").String(machine.system);
    json.Key("kernel").String(machine.kernel);
    json.EndObject();
}

} // namespace quorelly
