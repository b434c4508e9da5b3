#pragma once

// Runs a program from a test and captures what it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace quorin {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The path of a program the build put in build/bin (found through QUORIN_BIN_DIR).
inline std::string builtProgram(const std::string& name) {
    const char* binDir = std::getenv("QUORIN_BIN_DIR");
    if (!binDir) ADD_FAILURE() << "QUORIN_BIN_DIR is not set";
    return std::string(binDir ? binDir : ".") + "/" + name;
}

// Starts the program with the arguments, its standard output and error going to the two files;
// the process id, or -1 after a test failure.
inline pid_t spawnProgram(const std::string& program, const std::vector<std::string>& words, const std::string& outFile,
                          const std::string& errFile) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return -1;
    }
    return pid;
}

// Runs the program with the arguments and waits for its end; standard output and error are
// captured through files.
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& words) {
    const std::filesystem::path outFile =
        std::filesystem::temp_directory_path() / ("quorin_program_out_" + std::to_string(::getpid()));
    const std::filesystem::path errFile =
        std::filesystem::temp_directory_path() / ("quorin_program_err_" + std::to_string(::getpid()));
    ProgramRun run;
    const pid_t pid = spawnProgram(program, words, outFile, errFile);
    if (pid < 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readAll(outFile);
    run.err = readAll(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return run;
}

// Runs build/bin/quorincli with the arguments.
inline ProgramRun runQuorinCliProgram(const std::vector<std::string>& words) {
    return runProgram(builtProgram("quorincli"), words);
}

}  // namespace quorin
