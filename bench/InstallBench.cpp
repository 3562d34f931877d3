// Times the installation routine (module, icon, desktop.ini, attributes)
// against cp of the same bytes to a new file followed by a rename, in the same
// folder and the same run. Prints the medians and their ratios as table rows.

#include "MainComponentTestAccess.h"
#include "UniqueFolder.h"

#include <BinaryData.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace
{
    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }

    double millisecondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }

    double timeInstallation (const juce::File& vst3)
    {
        vst3.getChildFile ("Korvane").deleteRecursively();

        MainComponent screen (vst3);
        MainComponentTestAccess access (screen);
        access.agreeButton().onClick();

        auto start = std::chrono::steady_clock::now();
        access.installButton().onClick();
        auto elapsed = millisecondsSince (start);

        if (! access.installSucceeded())
            throw std::runtime_error ("installation failed: " + access.statusText().toStdString());

        return elapsed;
    }

    const char* const installedNames[] = { "Orbanel.vst3", "korvane_icon.ico", "desktop.ini" };

    // cp's own work without the cost of starting processes: the kernel copy
    // that cp uses, then the rename.
    double timeCopyInProcess (const juce::File& source, const juce::File& folder)
    {
        folder.deleteRecursively();
        folder.createDirectory();
        namespace fs = std::filesystem;

        auto start = std::chrono::steady_clock::now();

        for (auto* name : installedNames)
        {
            auto temporary = fs::path (folder.getFullPathName().toStdString()) / (std::string (".") + name + ".tmp");
            fs::copy_file (fs::path (source.getFullPathName().toStdString()) / name, temporary);
            fs::rename (temporary, fs::path (folder.getFullPathName().toStdString()) / name);
        }

        return millisecondsSince (start);
    }

    double timeCopy (const juce::File& source, const juce::File& folder)
    {
        folder.deleteRecursively();
        folder.createDirectory();

        auto script = juce::String ("cd '") + folder.getFullPathName() + "' && "
                    + "for f in Orbanel.vst3 korvane_icon.ico desktop.ini; do "
                    + "cp '" + source.getFullPathName() + "'/$f .$f.tmp && mv .$f.tmp $f || exit 1; done";

        auto start = std::chrono::steady_clock::now();
        auto result = std::system (script.toRawUTF8());
        auto elapsed = millisecondsSince (start);

        if (result != 0)
            throw std::runtime_error ("cp or mv failed");

        return elapsed;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // The player stays silent without a writable temporary folder, and its
    // audio device reaches no sound server.
    ::setenv ("XDG_RUNTIME_DIR", "/proc/no-temporary-folder-for-benchmarks", 1);
    ::setenv ("PULSE_SERVER", "unix:/proc/no-sound-server-for-benchmarks", 1);

    // A folder of this run's own, in the given folder (the temporary folder
    // unless told), so that runs side by side never meet.
    const UniqueFolder work ("install-bench", 0700,
                             argc > 1 ? juce::File (argv[1])
                                      : juce::File::getSpecialLocation (juce::File::tempDirectory));
    const auto& base = work.getFile();
    auto runs = argc > 2 ? std::max (3, std::atoi (argv[2])) : 15;

    std::vector<double> install, copy, copyInProcess;

    // Failures come back here, so that the folder above is still removed.
    try
    {
        auto vst3 = base.getChildFile ("VST3");
        auto source = base.getChildFile ("source");
        vst3.createDirectory();
        source.createDirectory();

        // The same bytes as the installation writes, as files for cp to read.
        source.getChildFile ("Orbanel.vst3").replaceWithData (BinaryData::Orbanel_vst3, (size_t) BinaryData::Orbanel_vst3Size);
        source.getChildFile ("korvane_icon.ico").replaceWithData (BinaryData::korvanefavi__48x48_ico, (size_t) BinaryData::korvanefavi__48x48_icoSize);
        timeInstallation (vst3);
        source.getChildFile ("desktop.ini").replaceWithData (vst3.getChildFile ("Korvane/desktop.ini").loadFileAsString().toRawUTF8(), 138);

        for (int i = 0; i < runs; ++i)
        {
            install.push_back (timeInstallation (vst3));
            copy.push_back (timeCopy (source, vst3.getChildFile ("copied")));
            copyInProcess.push_back (timeCopyInProcess (source, vst3.getChildFile ("copied")));
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << "\n";
        return 1;
    }

    // One tab-separated row per figure, as bench/run collects them: measure,
    // program, yardstick, ratio, goal, whether the goal is met.
    auto ratioToCp = median (install) / median (copy);
    auto ratioToCopy = median (install) / median (copyInProcess);

    std::cout << std::fixed << std::setprecision (1)
              << "installation (Linux)\t" << median (install) << " ms\tcp + mv " << median (copy) << " ms\t"
              << std::setprecision (2) << ratioToCp << "\t<= 1.2x\t" << (ratioToCp <= 1.2 ? "yes" : "NO") << "\n"
              << std::setprecision (1)
              << "installation, in-process copy (Linux)\t" << median (install) << " ms\tcopy_file + rename "
              << median (copyInProcess) << " ms\t" << std::setprecision (2) << ratioToCopy << "\treported\tyes\n";
    return 0;
}
