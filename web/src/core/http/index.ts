export * from './errors';
export * from './fetch';
export * from './device';
export * from './attribution';
export * from './origin';
export * from './serverErrors';
export * from './session';
export { translate } from './translate';
export type { TextValues } from './translate';
