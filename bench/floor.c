/* The floor: the least any line-oriented assembler of this source must do. It reads the file
 * four times line by line with fgets and sums the bytes of each line's first word, so the
 * benchmark can show how far above plain line reading the assembler runs. */
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: floor file\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "r");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    static char line[1024];
    unsigned long sum = 0;
    for (int pass = 0; pass < 4; ++pass) {
        rewind(f);
        while (fgets(line, sizeof line, f)) {
            const char* p = line;
            while (*p == ' ' || *p == '\t') ++p;
            while (*p && *p != ' ' && *p != '\t' && *p != '\n') sum += (unsigned char)*p++;
        }
    }
    fclose(f);
    printf("%lu\n", sum);
    return 0;
}
