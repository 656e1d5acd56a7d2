/*
 * Starts child programs with a chosen environment and polls for what they bring about. The list
 * environmentWith builds can go straight to spawn, whose log readFile can fetch inside a waitFor
 * condition. Nothing here reaps or stops a child, so that falls to whoever holds the returned id.
 */
#include "ChildProcess.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace childprocess
{
bool waitFor (std::chrono::milliseconds patience, const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    // One last look, so a condition that came true during the final sleep still counts, and zero
    // patience still tests once.
    return condition();
}

std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> environmentWith (const std::vector<std::string>& extra, const std::vector<std::string>& without)
{
    // An entry of `extra` takes the place of the test's own of its name.
    auto dropped = without;
    for (const auto& e : extra)
        dropped.push_back (e.substr (0, e.find ('=')));

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        // The "=" makes the match exact: HOME drops "HOME=/x" but keeps "HOMEPAGE=y".
        const auto named = [&entry] (const std::string& name) { return entry.rfind (name + "=", 0) == 0; };
        if (std::none_of (dropped.begin(), dropped.end(), named))
            env.push_back (entry);
    }
    env.insert (env.end(), extra.begin(), extra.end());
    return env;
}

pid_t spawn (const std::vector<std::string>& args, const std::vector<std::string>& environment, const std::string& logPath)
{
    // The argument arrays need mutable char pointers, which point into these copies, so both must
    // stay unchanged until the spawn call returns.
    auto env = environment;
    auto argsCopy = args;
    std::vector<char*> envp, argv;
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);
    for (auto& a : argsCopy)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Actions run in the order added: stdout must already be the log here, and sharing its file
    // offset keeps the two streams from overwriting each other.
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const auto result = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    return result == 0 ? pid : -1;
}
} // namespace childprocess
