// A rule's "no": the status and the service's English sentence, which a route answers as
// `{error}` and a command as its error code.

export interface Refusal {
  refused: true;
  status: number;
  error: string;
}

export const refuse = (status: number, error: string): Refusal => ({ refused: true, status, error });

export const isRefusal = (value: unknown): value is Refusal =>
  typeof value === 'object' && value !== null && (value as { refused?: unknown }).refused === true;
