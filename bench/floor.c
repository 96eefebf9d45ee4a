/* The least a program can do to list disks, for the benchmark to measure TORVASK against:
 * open each disk named on the command line, read its first 8 KiB in one call, close it, and
 * write one line per disk, all in one call at the end. Nothing is parsed. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
    static unsigned char first[8192];
    static char out[16 * 1024];
    size_t used = 0;
    for (int i = 1; i < argc; ++i) {
        const int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
        const ssize_t got = fd < 0 ? -1 : pread(fd, first, sizeof first, 0);
        if (fd >= 0) close(fd);
        const int n = snprintf(out + used, sizeof out - used, "%s: %zd bytes, %02X %02X\n", argv[i],
                               got, first[510], first[511]);
        if (n < 0 || (size_t)n >= sizeof out - used) break;
        used += (size_t)n;
    }
    return write(STDOUT_FILENO, out, used) == (ssize_t)used ? 0 : 1;
}
