import { GatewayCommandError } from '../gateway/hub';
import { isRefusal } from '../domain/refusal';

/** A domain refusal becomes the command's error (the service's sentence); anything else passes. */
export function orRefuse<T>(value: T): Exclude<T, { refused: true }> {
  if (isRefusal(value)) throw new GatewayCommandError(value.error);
  return value as Exclude<T, { refused: true }>;
}
