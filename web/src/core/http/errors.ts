import { translate } from './translate';

// Every failure the HTTP layer raises carries a message that is already in the user's language,
// so a page can put `error.message` straight into a toast or an inline error.

export class RequestTimeoutError extends Error {
  readonly seconds: number;
  constructor(timeoutMs: number) {
    const seconds = Math.round(timeoutMs / 1000);
    super(translate('apiErr.timeout', { seconds }));
    this.name = 'RequestTimeoutError';
    this.seconds = seconds;
  }
}

export class RequestNetworkError extends Error {
  constructor() {
    super(translate('apiErr.network'));
    this.name = 'RequestNetworkError';
  }
}

export class RequestAbortedError extends Error {
  constructor() {
    super(translate('apiErr.aborted'));
    this.name = 'RequestAbortedError';
  }
}

/**
 * The service answered with a failure status. `status` and `code` (the service's own error
 * sentence, when it sent one) are what callers decide on; the message is only for people.
 */
export class ServiceError extends Error {
  readonly status: number;
  readonly code: string | undefined;
  constructor(message: string, status: number, code?: string) {
    super(message);
    this.name = 'ServiceError';
    this.status = status;
    this.code = code;
  }
}

/** A login refused because the address of the account is not confirmed yet. */
export class EmailNotVerifiedError extends Error {
  readonly email: string;
  constructor(message: string, email: string) {
    super(message);
    this.name = 'EmailNotVerifiedError';
    this.email = email;
  }
}

/** A password login of an account that has never had a password. */
export class PasswordNotSetError extends Error {
  readonly email: string;
  constructor(message: string, email: string) {
    super(message);
    this.name = 'PasswordNotSetError';
    this.email = email;
  }
}

/** The trimmed message of an error; empty for anything that is not one. */
export function errorMessage(value: unknown): string {
  return value instanceof Error ? value.message.trim() : '';
}

/** Something thrown that is not an Error becomes one, with the generic failure text. */
export function asError(value: unknown): Error {
  return value instanceof Error ? value : new Error(translate('apiErr.requestFailed'));
}
