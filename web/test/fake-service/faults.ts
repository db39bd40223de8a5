// Test controls that change how the next matching requests are answered: a status of the test's
// choosing, a delay, a request that never answers, or a socket closed without an answer.

export interface FaultRule {
  /** Method to match; any method when missing (a CORS preflight is never matched). */
  method?: string;
  /** The request path, e.g. "/api/auth/logout"; with `prefix` every path below it too. */
  path: string;
  prefix?: boolean;
  /** Header values the request must carry (names in lower case), e.g. one session's bearer. */
  headers?: Record<string, string>;
  /** Answer with this status and body (JSON; `{ error }` when only `error` is given). */
  status?: number;
  body?: unknown;
  error?: string;
  /** Wait this long first; with no status the request then goes on as usual. */
  delayMs?: number;
  /** Never answer. */
  hang?: boolean;
  /** Close the socket without an answer. */
  drop?: boolean;
  /** How many requests the rule applies to; every one when missing. */
  times?: number;
}

export interface ActiveFault extends FaultRule {
  id: number;
  used: number;
}

export class Faults {
  private rules: ActiveFault[] = [];
  private next = 1;

  add(rule: FaultRule): ActiveFault {
    if (typeof rule.path !== 'string' || !rule.path.startsWith('/')) throw new Error('a fault needs a path starting with "/"');
    const active = { ...rule, id: this.next++, used: 0 };
    this.rules.push(active);
    return active;
  }

  clear(): void {
    this.rules = [];
  }

  list(): ActiveFault[] {
    return [...this.rules];
  }

  /** The first rule for this request that still has uses left; using it counts. */
  take(method: string, path: string, headers: Record<string, string | string[] | undefined> = {}): ActiveFault | undefined {
    if (method === 'OPTIONS') return undefined;
    const rule = this.rules.find((r) =>
      (!r.method || r.method.toUpperCase() === method) &&
      Object.entries(r.headers ?? {}).every(([name, value]) => headers[name.toLowerCase()] === value) &&
      (r.prefix ? path.startsWith(r.path) : path === r.path) &&
      (r.times === undefined || r.used < r.times));
    if (rule) rule.used++;
    return rule;
  }
}
