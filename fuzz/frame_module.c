/* A stand-in publishing module for the frame filter target: it counts the
 * calls of each routine, and the target reads the counts. */
int harnel_fuzz_calls[4];

void NVQ_B4DOWN(void) { ++harnel_fuzz_calls[0]; }
void NVQ_B4UP(void) { ++harnel_fuzz_calls[1]; }
void NVQ_B5DOWN(void) { ++harnel_fuzz_calls[2]; }
void NVQ_B5UP(void) { ++harnel_fuzz_calls[3]; }
