/* Runs a command and writes what the kernel measured of it: wall time, CPU
 * time (user + system) and peak resident memory, as "key value" lines.
 *
 * Usage: process_meter REPORT_FILE COMMAND [ARG...]; exits with the command's
 * status (128 + N for signal N).
 *
 * A program started straight from a large one (Python, say) inherits that
 * program's resident size as the floor of its peak, which hides what it uses
 * itself; started from this small one, the floor is a megabyte or so. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

int main(int argc, char** argv) {
    if (argc < 3) {
        (void)fprintf(stderr, "usage: %s REPORT_FILE COMMAND [ARG...]\n", argv[0]);
        return 2;
    }
    struct timespec started;
    clock_gettime(CLOCK_MONOTONIC, &started);
    const pid_t child = fork();
    if (child < 0) {
        perror("process_meter: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        perror("process_meter: exec");
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) < 0) {
        perror("process_meter: wait4");
        return 2;
    }
    struct timespec ended;
    clock_gettime(CLOCK_MONOTONIC, &ended);
    const double wall = (double)(ended.tv_sec - started.tv_sec) + (double)(ended.tv_nsec - started.tv_nsec) / 1e9;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FILE* report = fopen(argv[1], "w");
    if (report == NULL) {
        perror("process_meter: report file");
        return 2;
    }
    const int written = fprintf(report, "wall_s %.6f\ncpu_s %.6f\npeak_rss_kib %ld\nexit %d\n", wall,
                                seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss, code);
    if (fclose(report) != 0 || written < 0) {
        perror("process_meter: report file");
        return 2;
    }
    return code;
}
