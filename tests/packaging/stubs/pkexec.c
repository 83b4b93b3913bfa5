/* Stand-in pkexec, installed setuid root by the install tests: records its
 * arguments, one call a line, in $PKEXEC_JOURNAL; answers as a dismissed
 * dialog would when PKEXEC_DISMISS is set; else runs them as root with
 * PKEXEC_UID set to the caller's uid, as pkexec does. Unlike pkexec it keeps
 * the rest of the environment, so that stand-ins first on PATH reach the
 * program it runs. PKEXEC_HOOK, when set, is a shell command run as the
 * caller once the dialog would have been answered and before the program
 * starts: what a process of the caller's can do in between. */
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

static int run_hook_as_caller(const char *hook) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (setgid(getgid()) != 0 || setuid(getuid()) != 0) _exit(127);
        execl("/bin/sh", "sh", "-c", hook, (char *)NULL);
        _exit(127);
    }
    int status;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

int main(int argc, char **argv) {
    const char *journal = getenv("PKEXEC_JOURNAL");
    if (journal == NULL || argc < 2) {
        fputs("pkexec stand-in: needs PKEXEC_JOURNAL and a program\n", stderr);
        return 127;
    }
    FILE *f = fopen(journal, "a");
    if (f == NULL) {
        perror(journal);
        return 127;
    }
    for (int i = 1; i < argc; i++) fprintf(f, "%s%c", argv[i], i + 1 < argc ? ' ' : '\n');
    if (fclose(f) != 0) {
        perror(journal);
        return 127;
    }
    const char *dismiss = getenv("PKEXEC_DISMISS");
    if (dismiss != NULL && *dismiss != '\0') {
        fputs("Error executing command as another user: Request dismissed\n", stderr);
        return 126;
    }
    const char *hook = getenv("PKEXEC_HOOK");
    if (hook != NULL && *hook != '\0' && run_hook_as_caller(hook) != 0) {
        fputs("pkexec stand-in: the hook failed\n", stderr);
        return 127;
    }
    char caller[24];
    snprintf(caller, sizeof caller, "%u", (unsigned)getuid());
    if (setenv("PKEXEC_UID", caller, 1) != 0 || setgid(0) != 0 || setgroups(0, NULL) != 0 || setuid(0) != 0) {
        perror("pkexec stand-in");
        return 127;
    }
    execvp(argv[1], argv + 1);
    perror(argv[1]);
    return 127;
}
